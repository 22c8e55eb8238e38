// A natural voice small enough to write in a test: an ONNX model with a voice's inputs and
// output, built from protobuf bytes here, and its description. The model's audio tells
// what it was given: sample i of the first N+4 is ids[i] / 1000, then the length of the
// ids / 1000, then each scale / 4 (and with a speaker input, the speaker / 1000), the
// whole repeated `repeats` times, so a test reads the ids and the length scale back from
// the samples.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace sorvane::platform::sapi::testing {

class Protobuf {
public:
    Protobuf& integer(int field, std::int64_t v) {
        key(field, 0);
        varint(static_cast<std::uint64_t>(v));
        return *this;
    }
    Protobuf& bytes(int field, const std::string& s) {
        key(field, 2);
        varint(s.size());
        out_ += s;
        return *this;
    }
    Protobuf& message(int field, const Protobuf& m) { return bytes(field, m.out_); }
    const std::string& str() const { return out_; }

private:
    void varint(std::uint64_t v) {
        do {
            const auto byte = static_cast<char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
            out_ += byte;
            v >>= 7;
        } while (v);
    }
    void key(int field, int wire) { varint(static_cast<std::uint64_t>(field) << 3 | wire); }
    std::string out_;
};

inline constexpr int kOnnxFloat = 1;
inline constexpr int kOnnxInt64 = 7;

inline Protobuf onnx_node(const std::string& op, std::vector<std::string> in,
                          const std::string& out,
                          const std::map<std::string, std::int64_t>& attributes = {}) {
    Protobuf n;
    for (const auto& i : in) n.bytes(1, i);
    n.bytes(2, out).bytes(3, out + "_node").bytes(4, op);
    for (const auto& [name, value] : attributes)
        n.message(5, Protobuf().bytes(1, name).integer(3, value).integer(20, 2));
    return n;
}

inline Protobuf onnx_tensor(const std::string& name, int type, std::vector<std::int64_t> dims,
                            const std::string& raw) {
    Protobuf t;
    for (std::int64_t d : dims) t.integer(1, d);
    return t.integer(2, type).bytes(8, name).bytes(9, raw);
}

template <typename T>
std::string raw_of(std::vector<T> values) {
    std::string s(values.size() * sizeof(T), '\0');
    std::memcpy(s.data(), values.data(), s.size());
    return s;
}

// dims: a number each, or -1 for a named dimension.
inline Protobuf onnx_value(const std::string& name, int type, std::vector<std::int64_t> dims) {
    Protobuf shape;
    for (std::int64_t d : dims)
        shape.message(1, d < 0 ? Protobuf().bytes(2, name + "_n") : Protobuf().integer(1, d));
    return Protobuf().bytes(1, name).message(
        2, Protobuf().message(1, Protobuf().integer(1, type).message(2, shape)));
}

struct TinyModel {
    bool speaker = false;             // has the input "sid"
    std::string ids_input = "input";  // a wrong name makes a model that is no voice
    std::int64_t repeats = 200;
};

inline std::string tiny_model_bytes(const TinyModel& m = {}) {
    Protobuf g;
    g.message(1, onnx_node("Cast", {m.ids_input}, "ids_f", {{"to", kOnnxFloat}}));
    g.message(1, onnx_node("Div", {"ids_f", "thousand"}, "ids_s"));
    g.message(1, onnx_node("Reshape", {"ids_s", "flat"}, "ids_flat"));
    g.message(1, onnx_node("Cast", {"input_lengths"}, "len_f", {{"to", kOnnxFloat}}));
    g.message(1, onnx_node("Div", {"len_f", "thousand"}, "len_s"));
    g.message(1, onnx_node("Div", {"scales", "four"}, "scales_s"));
    std::vector<std::string> parts = {"ids_flat", "len_s", "scales_s"};
    if (m.speaker) {
        g.message(1, onnx_node("Cast", {"sid"}, "sid_f", {{"to", kOnnxFloat}}));
        g.message(1, onnx_node("Div", {"sid_f", "thousand"}, "sid_s"));
        parts.push_back("sid_s");
    }
    g.message(1, onnx_node("Concat", parts, "all", {{"axis", 0}}));
    g.message(1, onnx_node("Reshape", {"all", "shape4"}, "all4"));
    g.message(1, onnx_node("Tile", {"all4", "repeats"}, "output"));
    g.bytes(2, "tiny_voice");
    g.message(5, onnx_tensor("thousand", kOnnxFloat, {}, raw_of<float>({1000.0F})));
    g.message(5, onnx_tensor("four", kOnnxFloat, {}, raw_of<float>({4.0F})));
    g.message(5, onnx_tensor("flat", kOnnxInt64, {1}, raw_of<std::int64_t>({-1})));
    g.message(5, onnx_tensor("shape4", kOnnxInt64, {4}, raw_of<std::int64_t>({1, 1, 1, -1})));
    g.message(5,
              onnx_tensor("repeats", kOnnxInt64, {4}, raw_of<std::int64_t>({1, 1, 1, m.repeats})));
    g.message(11, onnx_value(m.ids_input, kOnnxInt64, {1, -1}));
    g.message(11, onnx_value("input_lengths", kOnnxInt64, {1}));
    g.message(11, onnx_value("scales", kOnnxFloat, {3}));
    if (m.speaker) g.message(11, onnx_value("sid", kOnnxInt64, {1}));
    g.message(12, onnx_value("output", kOnnxFloat, {1, 1, 1, -1}));
    Protobuf model;
    model.integer(1, 8).bytes(2, "sorvane-tests").message(7, g);
    model.message(8, Protobuf().bytes(1, "").integer(2, 13));
    return model.str();
}

// A phoneme map fixture: the pad, the beginning and the end, then `symbols` numbered on.
inline std::string phoneme_map_json(const std::vector<std::string>& symbols) {
    std::string s = R"({"_": [0], "^": [1], "$": [2])";
    int id = 3;
    for (const auto& symbol : symbols) s += ", \"" + symbol + "\": [" + std::to_string(id++) + "]";
    return s + "}";
}

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace sorvane::platform::sapi::testing
