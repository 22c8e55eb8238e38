// One voice model in the ONNX format a natural voice uses, run by ONNX Runtime on the CPU:
// phoneme ids in, float samples out. A model is checked when it is loaded (its inputs and
// output by name and element type), and a model that does not fit is never returned.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sorvane::platform::sapi {

// Whether this program was built with ONNX Runtime; without it no model loads.
bool neural_runtime_built_in();

class NeuralModel {
public:
    virtual ~NeuralModel() = default;
    // The model has the optional speaker input `sid`.
    virtual bool has_speaker_input() const = 0;
    // Runs the model on `ids` (input, input_lengths) with `scales` (noise, length, noise
    // width) and, when it has the input, `speaker`. The samples at the voice's rate; false
    // with `failure` set when the run fails or gives no audio.
    virtual bool run(std::span<const std::int64_t> ids, const std::array<float, 3>& scales,
                     std::int64_t speaker, std::vector<float>& samples, std::string& failure) = 0;
};

// Loads the model at `file`: one session, on the CPU, with `threads` intra-op threads.
// nullptr with `failure` saying why (not built in, unreadable, not a model, inputs or output
// missing or of the wrong type).
std::unique_ptr<NeuralModel> load_neural_model(const std::filesystem::path& file,
                                               std::string& failure, int threads = 1);

}  // namespace sorvane::platform::sapi
