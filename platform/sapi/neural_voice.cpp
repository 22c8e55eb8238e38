/*
 * Takes text to 16-bit samples in stages: neural_sentences and neural_pieces cut it, prepare turns
 * a stretch into phoneme ids with the place of each word, and render runs the model on those ids
 * and resamples the result. Positions are relative to the string each function was given, so a
 * caller that passes on a substring has to add its offset back. prepare has two paths, one for
 * pinyin voices and one for IPA from the reader, and only the first knows exactly where a word's
 * ids start.
 */
#include "platform/sapi/neural_voice.h"

#include <soxr.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "platform/codepage/ascii_case.h"

namespace sorvane::platform::sapi {

namespace {

// The ideographic space U+3000 counts as blank; other Unicode spaces, such as U+00A0, do not.
bool is_blank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == U'\u3000';
}

// The period in "3.14" ends nothing because a digit follows it, while the one in "Yes. No" does;
// full-width marks and line breaks need no such look ahead.
bool ends_sentence(std::u32string_view t, std::size_t i) {
    const char32_t c = t[i];
    if (c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F' || c == U'\uFF0E' || c == U'\n')
        return true;
    return (c == U'.' || c == U'!' || c == U'?') && (i + 1 == t.size() || is_blank(t[i + 1]));
}

// Decomposes text so that a letter and its marks become separate code points: U+00E7 becomes "c"
// and U+0327. If ICU fails, the text is converted undecomposed. The normalizer is ICU's shared
// instance and is not deleted.
std::u32string nfd(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return utf8_to_u32(utf8);
    const icu::UnicodeString in = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    const icu::UnicodeString out = n->normalize(in, status);
    if (U_FAILURE(status)) return utf8_to_u32(utf8);
    std::string s;
    out.toUTF8String(s);
    return utf8_to_u32(s);
}

// Known voices' speakers, for their names; a voice not listed is described without one.
int gender_of(std::string_view dataset) {
    struct Known {
        const char* dataset;
        int gender;  // 1 male, 2 female
    };
    static const Known kKnown[] = {{"chaowen", 2},  {"huayan", 2}, {"xiao_ya", 2},
                                   {"ljspeech", 2}, {"john", 1},   {"cori", 2},
                                   {"lessac", 2},   {"ryan", 1},   {"amy", 2}};
    for (const Known& k : kKnown)
        if (dataset == k.dataset) return k.gender;
    return 0;
}

}  // namespace

std::vector<std::pair<std::int32_t, std::int32_t>> neural_sentences(std::u32string_view t) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    std::size_t start = 0;
    // Emits the stretch from `start` to `end` with blanks trimmed at both sides, or nothing when
    // only blanks are left. `start` then moves to the untrimmed end, so no text is taken twice.
    const auto close = [&](std::size_t end) {
        std::size_t a = start;
        while (a < end && is_blank(t[a])) ++a;
        std::size_t b = end;
        while (b > a && is_blank(t[b - 1])) --b;
        if (b > a) out.emplace_back(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
        start = end;
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!ends_sentence(t, i)) continue;
        // Marks that follow one another close one sentence: "？！", "...".
        std::size_t j = i + 1;
        while (j < t.size() && !is_blank(t[j]) && ends_sentence(t, j)) ++j;
        close(j);
        // The loop's own increment then lands on j, the first character after the marks.
        i = j - 1;
    }
    // Text after the last mark is a sentence too. When a mark ended the text, `start` is already
    // at the end and nothing is added.
    close(t.size());
    return out;
}

std::vector<std::pair<std::int32_t, std::int32_t>> neural_pieces(std::u32string_view t,
                                                                 std::size_t limit) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    // A limit of 0 would give empty pieces and never advance, so it counts as 1.
    limit = std::max<std::size_t>(limit, 1);
    std::size_t start = 0;
    while (start < t.size()) {
        std::size_t end = t.size();
        if (end - start > limit) {
            // Both hold the position after the character found, which is at least 1, so 0 can mean
            // none.
            std::size_t clause = 0, blank = 0;
            for (std::size_t i = start; i < start + limit; ++i) {
                const char32_t c = t[i];
                if (c == U'，' || c == U',' || c == U'、' || c == U'；' || c == U';' ||
                    c == U'：' || c == U':')
                    clause = i + 1;
                if (is_blank(c)) blank = i + 1;
            }
            // A clause mark wins over a later blank: with a limit of 100, a comma at 40 and a
            // blank at 90, the first piece ends at 41. With neither, the cut falls at the limit
            // itself, even inside a word.
            end = clause ? clause : blank ? blank : start + limit;
        }
        out.emplace_back(static_cast<std::int32_t>(start), static_cast<std::int32_t>(end));
        start = end;
    }
    return out;
}

NeuralVoice::NeuralVoice(PiperVoice voice, std::shared_ptr<const PinyinDictionary> dictionary)
    : voice_(std::move(voice)), dictionary_(std::move(dictionary)) {}

// A pinyin voice counts as Chinese whatever its language code says; otherwise the lowercased code
// must begin with "zh" or "cmn".
bool NeuralVoice::is_chinese() const {
    const std::string code = codepage::ascii_lower(voice_.config.language_code);
    return code.rfind("zh", 0) == 0 || code.rfind("cmn", 0) == 0 ||
           voice_.config.phoneme_type == PhonemeType::pinyin;
}

std::string neural_token_id(std::string_view name) {
    return std::string("piper\\Voices\\Tokens\\") + std::string(name);
}

// The id and voice_file are built from the voice's name, while the description and the gender go
// by the dataset, for which the name is used when the configuration gives none.
TokenInfo NeuralVoice::token() const {
    const PiperConfig& c = voice_.config;
    const std::string dataset = c.dataset.empty() ? voice_.name : c.dataset;
    const int gender = gender_of(dataset);
    TokenInfo t;
    t.category_id = "piper\\Voices";
    t.id = neural_token_id(voice_.name);
    if (is_chinese()) {
        t.description = std::string("普通话·自然") +
                        (gender == 2   ? "女声"
                         : gender == 1 ? "男声"
                                       : "语音") +
                        "（" + dataset + "）";
    } else {
        t.description = dataset + " (" + (c.language_code.empty() ? "natural" : c.language_code) +
                        ", natural voice)";
    }
    std::string tag = codepage::ascii_lower(c.language_code);
    std::replace(tag.begin(), tag.end(), '_', '-');
    // Chinese voices share one tag, so "zh_CN", "cmn" and a pinyin voice without a code get the
    // same language id.
    if (is_chinese()) tag = "zh";
    t.attributes = {{"Name", voice_.name},
                    {"Language", tag.empty() ? "1000" : language_id_hex(tag)},
                    {"Gender", gender == 1   ? "Male"
                               : gender == 2 ? "Female"
                                             : "Neutral"},
                    {"Age", "Adult"},
                    {"Vendor", "Piper"}};
    t.voice_file = std::string(kNeuralVoicePrefix) + voice_.name;
    return t;
}

PreparedSentence NeuralVoice::prepare(std::u32string_view sentence, const IpaReader& ipa) const {
    PreparedSentence out;
    const PiperConfig& c = voice_.config;
    if (c.phoneme_type == PhonemeType::pinyin) {
        // Each group holds the symbols of one syllable or pause. One the map cannot spell adds no
        // group and so gets no ids, and a word is listed only when at least one of its syllables
        // could be spelled.
        std::vector<std::vector<std::string>> groups;
        std::vector<std::size_t> first_group;
        for (const ReadingWord& w : read_mandarin(sentence, dictionary_.get())) {
            const std::size_t before = groups.size();
            bool spoken = false;
            for (const ReadingUnit& u : w.units) {
                std::vector<std::string> g;
                if (u.kind == ReadingUnit::Kind::pause) {
                    if (std::string s = pause_symbol(c, u.text); !s.empty()) g.push_back(s);
                } else {
                    g = pinyin_symbols(c, u.text);
                    spoken = spoken || !g.empty();
                }
                if (!g.empty()) groups.push_back(std::move(g));
            }
            if (spoken) {
                // first_id holds the index of the word's first group for now; it becomes a
                // position in out.ids once the groups' sizes are known.
                out.words.push_back({w.code_point, w.length, before});
                first_group.push_back(before);
            }
        }
        out.ids = pinyin_phoneme_ids(c, groups);
        // A group is its symbols and one pad, after the beginning's ids.
        std::vector<std::size_t> group_start;
        // This count must follow the layout pinyin_phoneme_ids gives, or words drift from their
        // audio. With one id for each symbol, the beginning and the pad, a first group of 3
        // symbols starts at 1 and the second at 1 + 3 + 1 = 5. The map must hold kBos, kPad and
        // each symbol used.
        std::size_t at = c.ids.find(kBos)->second.size();
        for (const auto& g : groups) {
            group_start.push_back(at);
            for (const std::string& s : g) at += c.ids.find(s)->second.size();
            at += c.ids.find(kPad)->second.size();
        }
        for (NeuralWord& w : out.words)
            w.first_id = w.first_id < group_start.size() ? group_start[w.first_id] : at;
        for (const auto& g : groups)
            for (const std::string& s : g) out.symbols += (out.symbols.empty() ? "" : " ") + s;
        return out;
    }
    const std::string utf8 = u32_to_utf8(sentence);
    // Without a reader the phonemes are empty, and the ids are whatever espeak_phoneme_ids gives
    // for no phonemes.
    const std::u32string phonemes = nfd(ipa ? ipa(utf8, c.espeak_voice) : std::string());
    out.ids = espeak_phoneme_ids(c, phonemes);
    out.symbols = u32_to_utf8(phonemes);
    // Words are where blanks end; their place in the audio goes by their place in the text.
    for (std::size_t i = 0; i < sentence.size(); ++i) {
        // Only the first character of each unbroken run passes, so a word is taken once.
        if (is_blank(sentence[i]) || (i > 0 && !is_blank(sentence[i - 1]))) continue;
        std::size_t j = i;
        while (j < sentence.size() && !is_blank(sentence[j])) ++j;
        // An estimate by proportion: with 60 ids and 20 code points, a word at 5 starts at id 60 *
        // 5 / 20 = 15. Multiplying first keeps the integer division from losing the fraction.
        const std::size_t id = out.ids.size() * i / std::max<std::size_t>(1, sentence.size());
        out.words.push_back({static_cast<std::int32_t>(i), static_cast<std::int32_t>(j - i), id});
    }
    return out;
}

bool NeuralVoice::render(const PreparedSentence& sentence, double speed, int output_rate,
                         std::vector<std::int16_t>& samples, std::string& failure) {
    samples.clear();
    const PiperConfig& c = voice_.config;
    std::array<float, 3> scales = c.scales;
    // A larger length scale means slower speech, so speed divides it: speed 2 halves it. The clamp
    // to 0.2 to 5 also keeps a speed of 0 from dividing by zero.
    scales[1] = static_cast<float>(scales[1] / std::clamp(speed, 0.2, 5.0));
    std::vector<float> audio;
    if (!voice_.model->run(sentence.ids, scales, 0, audio, failure)) return false;
    if (c.sample_rate != output_rate) {
        // Room for the expected length, rounded up, and 16 more: 22050 samples at 22050 Hz going
        // to 16000 Hz get 16016 places. `done` then tells how many were really written, and the
        // rest is cut off.
        std::vector<float> resampled(
            static_cast<std::size_t>(
                std::ceil(static_cast<double>(audio.size()) * output_rate / c.sample_rate)) +
            16);
        std::size_t done = 0;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_error_t error =
            soxr_oneshot(c.sample_rate, output_rate, 1, audio.data(), audio.size(), nullptr,
                         resampled.data(), resampled.size(), &done, nullptr, &quality, nullptr);
        if (error) {
            failure = std::string("the voice's audio could not be resampled: ") + error;
            return false;
        }
        resampled.resize(done);
        audio.swap(resampled);
    }
    // Clamping comes before scaling so that peaks beyond full scale flatten and do not overflow 16
    // bits. The range is symmetric: -1 gives -32767, and -32768 is not used.
    samples.resize(audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i)
        samples[i] =
            static_cast<std::int16_t>(std::lround(std::clamp(audio[i], -1.0F, 1.0F) * 32767.0F));
    return true;
}

}  // namespace sorvane::platform::sapi
