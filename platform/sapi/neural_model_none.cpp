/*
 * Defines the functions of neural_model.cpp without a runtime, so a program links one or the
 * other; loading here always fails.
 */
#include "platform/sapi/neural_model.h"

namespace sorvane::platform::sapi {

bool neural_runtime_built_in() {
    return false;
}

std::unique_ptr<NeuralModel> load_neural_model(const std::filesystem::path&, std::string& failure,
                                               int) {
    failure = "natural voices are not built into this program";
    return nullptr;
}

}  // namespace sorvane::platform::sapi
