/*
 * Wraps ONNX Runtime's C API so that load_neural_model hands back a model only after its inputs
 * and output have been checked, and run can then bind tensors by fixed names without looking
 * again. API calls report through a status that failed() turns into the `failure` text, and the
 * objects made for a load or a run sit in Owned holders, which release them on early returns too.
 * The function table and the environment are shared by all sessions. load_neural_model must find
 * the function table first, because the other helpers dereference it unchecked.
 */
#include "platform/sapi/neural_model.h"

#include <onnxruntime_c_api.h>

#include <mutex>

namespace sorvane::platform::sapi {

namespace {

// The C API of the runtime this program runs against; nullptr when it is older than the
// headers the program was built with.
const OrtApi* api() {
    // A function-local static is initialised once even when several threads arrive together, so a
    // null result is kept for the whole process as well.
    static const OrtApi* const instance = [] {
        const OrtApiBase* base = OrtGetApiBase();
        return base ? base->GetApi(ORT_API_VERSION) : nullptr;
    }();
    return instance;
}

// A failed call's message, the status released.
bool failed(OrtStatus* status, std::string& failure) {
    // The runtime reports success as a null status, so `failure` is touched only when a call
    // fails.
    if (!status) return false;
    // The message belongs to the status, so it is copied before the status is released.
    failure = api()->GetErrorMessage(status);
    api()->ReleaseStatus(status);
    return true;
}

// Holds one runtime object and releases it through an entry of the function table, named at
// compile time as a pointer to a member of OrtApi. `p` is public so that its address can be passed
// as an out parameter. Copying is deleted because two holders would release the same object twice.
template <typename T, void (*OrtApi::*release)(T*)>
struct Owned {
    T* p = nullptr;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (p) (api()->*release)(p);
    }
};

using Env = Owned<OrtEnv, &OrtApi::ReleaseEnv>;
using Session = Owned<OrtSession, &OrtApi::ReleaseSession>;
using SessionOptions = Owned<OrtSessionOptions, &OrtApi::ReleaseSessionOptions>;
using TypeInfo = Owned<OrtTypeInfo, &OrtApi::ReleaseTypeInfo>;
using MemoryInfo = Owned<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo>;
using Value = Owned<OrtValue, &OrtApi::ReleaseValue>;
using ShapeInfo = Owned<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo>;

// The runtime's environment, made once for the process and kept to its end.
OrtEnv* environment(std::string& failure) {
    static std::mutex mutex;
    static OrtEnv* env = nullptr;
    // The lock keeps two loads at once from creating two environments. A failed creation leaves
    // `env` null, so the next load tries again.
    std::lock_guard lock(mutex);
    if (!env && failed(api()->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "sorvane", &env), failure))
        env = nullptr;
    return env;
}

// One input or output of a model. A port that is not a tensor keeps the undefined type and so
// matches no wanted type.
struct Port {
    std::string name;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
};

// Appends the session's inputs or outputs to `out` in the model's order. On failure `out` may
// already hold the earlier ones, so it is usable only when the result is true.
bool ports(OrtSession* session, bool inputs, std::vector<Port>& out, std::string& failure) {
    const OrtApi& a = *api();
    size_t count = 0;
    if (failed(inputs ? a.SessionGetInputCount(session, &count)
                      : a.SessionGetOutputCount(session, &count),
               failure))
        return false;
    OrtAllocator* allocator = nullptr;
    if (failed(a.GetAllocatorWithDefaultOptions(&allocator), failure)) return false;
    for (size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        if (failed(inputs ? a.SessionGetInputName(session, i, allocator, &name)
                          : a.SessionGetOutputName(session, i, allocator, &name),
                   failure))
            return false;
        Port port;
        // The name is the allocator's memory, so it is copied before it is freed.
        port.name = name;
        // Freeing a name the allocator gave cannot fail in a way worth telling.
        if (OrtStatus* freed = a.AllocatorFree(allocator, name)) a.ReleaseStatus(freed);
        TypeInfo info;
        if (failed(inputs ? a.SessionGetInputTypeInfo(session, i, &info.p)
                          : a.SessionGetOutputTypeInfo(session, i, &info.p),
                   failure))
            return false;
        // This is a view into `info`, not an object of its own: it is not released and is valid
        // only while `info` lives. It stays null when the port is not a tensor.
        const OrtTensorTypeAndShapeInfo* tensor = nullptr;
        if (failed(a.CastTypeInfoToTensorInfo(info.p, &tensor), failure)) return false;
        if (tensor && failed(a.GetTensorElementType(tensor, &port.type), failure)) return false;
        out.push_back(std::move(port));
    }
    return true;
}

// The result points into `ports`, so it holds only while that vector is unchanged.
const Port* find_port(const std::vector<Port>& ports, std::string_view name) {
    for (const Port& p : ports)
        if (p.name == name) return &p;
    return nullptr;
}

// A model whose ports have been accepted. load_neural_model fills session_ and has_sid_ before
// giving the object out, and run relies on both.
class OrtModel final : public NeuralModel {
public:
    bool has_speaker_input() const override { return has_sid_; }

    bool run(std::span<const std::int64_t> ids, const std::array<float, 3>& scales,
             std::int64_t speaker, std::vector<float>& samples, std::string& failure) override {
        // Cleared first so that a failed run leaves no samples of an earlier sentence.
        samples.clear();
        if (ids.empty()) {
            failure = "nothing to say";
            return false;
        }
        const OrtApi& a = *api();
        MemoryInfo memory;
        if (failed(a.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory.p), failure))
            return false;
        // The tensors below borrow these buffers without copying them, and the API takes non-const
        // memory, so the arguments are copied into locals. The buffers are declared before
        // `values` and so outlive the tensors, since locals are destroyed in reverse order.
        std::vector<std::int64_t> input(ids.begin(), ids.end());
        std::int64_t lengths[1] = {static_cast<std::int64_t>(input.size())};
        std::array<float, 3> scale_values = scales;
        std::int64_t sid[1] = {speaker};
        // The batch is one row: 42 ids give an input of shape {1, 42} and an input_lengths of
        // {42}.
        const std::int64_t input_shape[2] = {1, lengths[0]};
        const std::int64_t one[1] = {1};
        const std::int64_t three[1] = {3};
        Value values[4];
        if (failed(a.CreateTensorWithDataAsOrtValue(
                       memory.p, input.data(), input.size() * sizeof(std::int64_t), input_shape, 2,
                       ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &values[0].p),
                   failure) ||
            failed(
                a.CreateTensorWithDataAsOrtValue(memory.p, lengths, sizeof lengths, one, 1,
                                                 ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &values[1].p),
                failure) ||
            failed(a.CreateTensorWithDataAsOrtValue(
                       memory.p, scale_values.data(), sizeof(float) * 3, three, 1,
                       ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &values[2].p),
                   failure) ||
            (has_sid_ && failed(a.CreateTensorWithDataAsOrtValue(
                                    memory.p, sid, sizeof sid, one, 1,
                                    ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &values[3].p),
                                failure)))
            return false;
        // Names and values are paired by index. sid comes last so that a model without it is run
        // with a count of 3, which leaves out the null values[3].
        const char* input_names[4] = {"input", "input_lengths", "scales", "sid"};
        const OrtValue* inputs[4] = {values[0].p, values[1].p, values[2].p, values[3].p};
        const char* output_names[1] = {"output"};
        Value output;
        if (failed(a.Run(session_.p, nullptr, input_names, inputs, has_sid_ ? 4 : 3, output_names,
                         1, &output.p),
                   failure))
            return false;
        ShapeInfo shape;
        size_t count = 0;
        ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
        float* data = nullptr;
        // The count is the product of all dimensions, so an output of shape {1, 1, 8192} gives
        // 8192 samples whatever its rank.
        if (failed(a.GetTensorTypeAndShape(output.p, &shape.p), failure) ||
            failed(a.GetTensorElementType(shape.p, &type), failure) ||
            failed(a.GetTensorShapeElementCount(shape.p, &count), failure))
            return false;
        if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
            failure = "the model's output is not float samples";
            return false;
        }
        if (count == 0) {
            failure = "the model gave no audio";
            return false;
        }
        if (failed(a.GetTensorMutableData(output.p, reinterpret_cast<void**>(&data)), failure))
            return false;
        // `data` points into the output tensor, which is released on return, so the samples are
        // copied out.
        samples.assign(data, data + count);
        return true;
    }

    Session session_;
    bool has_sid_ = false;
};

}  // namespace

// True even when the runtime found at run time is too old; load_neural_model reports that case.
bool neural_runtime_built_in() {
    return true;
}

std::unique_ptr<NeuralModel> load_neural_model(const std::filesystem::path& file,
                                               std::string& failure, int threads) {
    if (!api()) {
        failure = "the ONNX Runtime found is older than the one this program was built for";
        return nullptr;
    }
    const OrtApi& a = *api();
    OrtEnv* env = environment(failure);
    if (!env) return nullptr;
    SessionOptions options;
    if (failed(a.CreateSessionOptions(&options.p), failure) ||
        failed(a.SetIntraOpNumThreads(options.p, threads), failure) ||
        failed(a.SetInterOpNumThreads(options.p, 1), failure) ||
        failed(a.SetSessionExecutionMode(options.p, ORT_SEQUENTIAL), failure) ||
        failed(a.SetSessionGraphOptimizationLevel(options.p, ORT_ENABLE_ALL), failure) ||
        // Idle worker threads do not spin between two sentences.
        failed(a.AddSessionConfigEntry(options.p, "session.intra_op.allow_spinning", "0"), failure))
        return nullptr;
    // The model owns the session as soon as it is created, so each rejection below releases it
    // too.
    auto model = std::make_unique<OrtModel>();
    if (failed(a.CreateSession(env, file.c_str(), options.p, &model->session_.p), failure))
        return nullptr;
    std::vector<Port> inputs, outputs;
    if (!ports(model->session_.p, true, inputs, failure) ||
        !ports(model->session_.p, false, outputs, failure))
        return nullptr;
    struct Wanted {
        const char* name;
        ONNXTensorElementDataType type;
    };
    // run passes buffers of exactly these element types under these names, so a mismatch is
    // refused here and not at the first sentence.
    for (const Wanted& w : {Wanted{"input", ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64},
                            Wanted{"input_lengths", ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64},
                            Wanted{"scales", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}}) {
        const Port* p = find_port(inputs, w.name);
        if (!p || p->type != w.type) {
            failure = std::string("the model has no input \"") + w.name + "\" of the right type";
            return nullptr;
        }
    }
    if (const Port* sid = find_port(inputs, "sid")) {
        if (sid->type != ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64) {
            failure = "the model's input \"sid\" is not an integer";
            return nullptr;
        }
        model->has_sid_ = true;
    }
    // With the known names found, the count alone reveals an extra input, for which run has no
    // value: 4 are expected with sid, 3 without.
    if (inputs.size() != (model->has_sid_ ? 4u : 3u)) {
        failure = "the model has inputs other than a voice's";
        return nullptr;
    }
    // Further outputs are accepted, because run asks for this one by name.
    const Port* out = find_port(outputs, "output");
    if (!out || out->type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        failure = "the model has no float output \"output\"";
        return nullptr;
    }
    return model;
}

}  // namespace sorvane::platform::sapi
