// A natural voice ready to speak: a loaded piper voice with the front end its phoneme type
// needs, the sentences of a text, and one sentence rendered to samples at the output rate.
// Everything here runs on the synthesizer's engine thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sapi/mandarin_text.h"
#include "platform/sapi/piper_voice.h"
#include "platform/sapi/voice_catalog.h"

namespace sorvane::platform::sapi {

// Where the sentences of `text` are, as [start, end) in code points: each ends after a
// sentence mark (an ASCII one only when a blank or the end follows) or a line break, and
// starts at its first character that is not blank. Blank-only stretches are no sentence.
std::vector<std::pair<std::int32_t, std::int32_t>> neural_sentences(std::u32string_view text);

// A sentence cut for the model, as [start, end) within it: whole when it has at most `limit`
// code points, else in pieces of at most that many, each ending after its last clause mark
// (a comma, an enumeration comma, a semicolon, a colon) or else its last blank.
std::vector<std::pair<std::int32_t, std::int32_t>> neural_pieces(std::u32string_view sentence,
                                                                 std::size_t limit = 100);

// The espeak-ng IPA of a text in an espeak-ng voice, clause by clause with each clause's
// closing punctuation; empty on failure. Given by the synthesizer, which owns espeak-ng.
using IpaReader = std::function<std::string(std::string_view utf8, const std::string& voice)>;

struct NeuralWord {
    std::int32_t code_point = 0;  // in the sentence
    std::int32_t length = 0;
    std::size_t first_id = 0;  // where its ids start, for its place in the audio
};

struct PreparedSentence {
    std::vector<std::int64_t> ids;
    std::vector<NeuralWord> words;
    // The symbols the ids stand for, space separated (what a check of the phonemes sees).
    std::string symbols;
};

class NeuralVoice {
public:
    NeuralVoice(PiperVoice voice, std::shared_ptr<const PinyinDictionary> dictionary);

    const PiperVoice& piper() const { return voice_; }
    // How the voice is listed; `voice_file` names it for requests.
    TokenInfo token() const;
    bool is_chinese() const;

    PreparedSentence prepare(std::u32string_view sentence, const IpaReader& ipa) const;
    // Renders a prepared sentence at `output_rate` and at the voice's full level (the voice
    // object applies its volume): the length scale is the voice's own divided by `speed`.
    // False with `failure` set when the model fails.
    bool render(const PreparedSentence& sentence, double speed, int output_rate,
                std::vector<std::int16_t>& samples, std::string& failure);

private:
    PiperVoice voice_;
    std::shared_ptr<const PinyinDictionary> dictionary_;
};

// The token id of the natural voice whose model is `name`.onnx, as token() gives it.
std::string neural_token_id(std::string_view name);

// The prefix of a natural voice's `voice_file`.
inline constexpr std::string_view kNeuralVoicePrefix = "piper:";

}  // namespace sorvane::platform::sapi
