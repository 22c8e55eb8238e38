/*
 * Turns text for Mandarin voices into readings: pinyin syllables with a tone digit, and pauses.
 * read_mandarin narrows full-width characters, cuts the text into tokens (dictionary words, spoken
 * forms of numbers, spelled letters, pauses), then looks up syllables for each token. A reading
 * comes from the whole dictionary word first, then the single character, then ICU. pinyin_symbols
 * and pause_symbol afterwards map such a syllable or mark to symbols that a voice's configuration
 * has ids for. Positions are code point indexes into the caller's text, so conversions applied
 * before tokenizing must keep one code point for one.
 */
#include "platform/sapi/mandarin_text.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>

#include "platform/log/log.h"

namespace sorvane::platform::sapi {

namespace fs = std::filesystem;

namespace {

// The ideograph blocks with their extensions and compatibility forms. 〇 (U+3007) lies outside
// those blocks and is added by hand, so that a year written 二〇二四 stays one run.
bool is_han(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F) || c == U'\u3007';
}

bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
// ASCII only: full-width letters count because read_mandarin narrows the text first, while
// accented letters are not read at all.
bool is_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Full-width forms as their ASCII counterparts, one code point for one, so positions hold.
char32_t narrow(char32_t c) {
    // The full-width block runs parallel to ASCII 0x21 to 0x7E: U+FF15 (５) is 0x14 past U+FF01,
    // and 0x14 + 0x21 gives 0x35, '5'.
    if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFF01 + 0x21;
    return c;
}

// ICU strings are UTF-16: a code point above U+FFFF takes two units here, so lengths of the result
// are not code point counts.
icu::UnicodeString unicode_of(std::u32string_view s) {
    icu::UnicodeString u;
    for (const char32_t c : s) u.append(static_cast<UChar32>(c));
    return u;
}

std::u32string u32_of(const icu::UnicodeString& u) {
    std::u32string out;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        out += static_cast<char32_t>(c);
        // Steps over both halves of a surrogate pair, so each code point is taken once.
        i += U16_LENGTH(c);
    }
    return out;
}

// One ICU transliterator, made once; ICU's transliterators are not for concurrent use, so
// calls are serialised.
class Transliteration {
public:
    explicit Transliteration(const char* id) {
        UErrorCode status = U_ZERO_ERROR;
        t_.reset(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
        // Without the transliterator t_ stays null and apply returns its input unchanged; callers
        // cope with that instead of failing.
        if (U_FAILURE(status)) t_.reset();
    }
    std::u32string apply(std::u32string_view s) {
        // t_ is set only in the constructor, so this test needs no lock.
        if (!t_) return std::u32string(s);
        std::lock_guard lock(mutex_);
        icu::UnicodeString u = unicode_of(s);
        t_->transliterate(u);
        return u32_of(u);
    }

private:
    std::mutex mutex_;
    std::unique_ptr<icu::Transliterator> t_;
};

// Shared by dictionary loading and text reading, so that keys and text meet in the same simplified
// form.
Transliteration& simplifier() {
    static Transliteration t("Hant-Hans");
    return t;
}

// "hang2" from "háng": the tone from the combining mark of the NFD form, ü as v.
std::string numbered(std::u32string_view latin) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString u = unicode_of(latin);
    u = nfd->normalize(u, status);
    if (U_FAILURE(status)) return {};
    std::string base;
    // Stays 5, the neutral tone, when no tone mark is found: "ma" gives "ma5".
    int tone = 5;
    for (const char32_t c : u32_of(u)) {
        // NFD puts the marks after their vowel, so "lǜ" arrives as l, u, U+0308, U+0300: the base
        // becomes "luv", the tone 4, and the result "lv4". Marks set the tone and are not copied
        // into the base.
        if (c == 0x304)
            tone = 1;
        else if (c == 0x301)
            tone = 2;
        else if (c == 0x30C)
            tone = 3;
        else if (c == 0x300)
            tone = 4;
        else if (c == 0x308)
            base += 'v';  // u + diaeresis
        else if (c >= U'a' && c <= U'z')
            base += static_cast<char>(c);
        else if (c >= U'A' && c <= U'Z')
            base += static_cast<char>(c - U'A' + U'a');
        else
            return {};  // not a single syllable
    }
    // "lü" decomposes to u + diaeresis: "luv" becomes "lv".
    if (const auto at = base.find("uv"); at != std::string::npos) base.erase(at, 1);
    if (base.empty()) return {};
    return base + static_cast<char>('0' + tone);
}

// Orders the readings of one entry key: "5%" gives 5, a plain "200" gives 0.002. A missing or
// unparsable field weighs 0, so a malformed weight does not cost the entry its reading.
double weight_of(std::string_view field) {
    if (field.empty()) return 0;
    try {
        const double v = std::stod(std::string(field));
        return field.back() == '%' ? v : v / 100000.0;  // a count ranks below any share
    } catch (...) {
        return 0;
    }
}

// At least one letter a to z, then a tone digit 1 to 5, as in "lv4"; ü must already be written v.
// The length test comes first because back() must not be called on an empty view.
bool is_syllable(std::string_view s) {
    if (s.size() < 2 || !(s.back() >= '1' && s.back() <= '5')) return false;
    return std::all_of(s.begin(), s.end() - 1, [](char c) { return c >= 'a' && c <= 'z'; });
}

const char* const kDigitHan[10] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

// Latin letters as Chinese listeners say them, in pinyin.
const std::array<const char*, 26> kLetters = {
    "ei1",     "bi4",          "xi1",         "di4",    "yi4",     "ai2 fu5", "ji4",
    "ai1 qi1", "ai4",          "jie4",        "kai4",   "ai2 le5", "ai2 mu5", "en1",
    "ou1",     "pi1",          "qiu1",        "a4 er5", "ai2 si5", "ti4",     "you1",
    "wei1",    "da2 bu5 liu3", "ai4 ke4 si1", "wai4",   "zei4"};

// Every element must be an ASCII digit, since it indexes kDigitHan directly.
std::u32string digits_one_by_one(std::u32string_view digits) {
    std::u32string out;
    for (const char32_t d : digits) out += utf8_to_u32(kDigitHan[d - U'0']);
    return out;
}

// A whole number in Chinese: 10 十, 105 一百零五, 20000 两... read plainly as 二万.
std::u32string integer_in_chinese(std::u32string_view digits) {
    while (digits.size() > 1 && digits.front() == U'0') digits.remove_prefix(1);
    // kLarge has units for four groups of four digits; a 17th digit would index past its end, so
    // longer numbers are read digit by digit.
    if (digits.size() > 16) return digits_one_by_one(digits);
    // The loop below writes nothing for a zero digit, so a lone zero needs its own answer.
    if (digits == U"0") return U"零";
    static const char* const kSmall[4] = {"", "十", "百", "千"};
    static const char* const kLarge[4] = {"", "万", "亿", "万亿"};
    std::string out;
    const int n = static_cast<int>(digits.size());
    bool zero_pending = false;
    bool group_has = false;
    // Goes from the highest digit down. Zeros are only remembered and become one 零 before the next
    // digit that is read: 105 gives 一百零五, 10005 gives 一万零五.
    for (int i = 0; i < n; ++i) {
        const int d = static_cast<int>(digits[static_cast<std::size_t>(i)] - U'0');
        const int place = n - 1 - i;  // 0 = units
        const int small = place % 4, large = place / 4;
        if (d == 0) {
            zero_pending = true;
        } else {
            // No 零 is written before the first digit read, and several zeros in a row give just
            // one.
            if (zero_pending && !out.empty()) out += "零";
            zero_pending = false;
            // 10-19 at the very start: 十, 十五, not 一十五.
            if (!(d == 1 && small == 1 && out.empty())) out += kDigitHan[d];
            out += kSmall[small];
            group_has = true;
        }
        // A group of four closes with its unit; a zero inside it is read before the next
        // digit, one after its end only when the whole group was empty.
        if (small == 0 && large > 0 && group_has) {
            // Clearing the pending zero keeps a group's own last zero silent: 205000 is 二十万五千,
            // with no 零 after 万. An empty group does not get here, so its zeros stay pending and
            // 100000005 is 一亿零五, with neither 万 nor a second 零.
            out += kLarge[large];
            group_has = false;
            zero_pending = false;
        }
    }
    return utf8_to_u32(out);
}

// A stretch of the text and how to read it. at and length count code points of the source, not of
// han: "50%" has length 3 while han holds the five characters 百分之五十.
struct Token {
    std::int32_t at = 0;
    std::int32_t length = 0;
    std::u32string han;                  // Chinese to read through the dictionary
    std::vector<std::string> syllables;  // or syllables given directly
    std::string pause;
};

// Gives 0 when i is at or past the end, which lets callers probe beyond a separator without a
// bounds check of their own.
std::size_t run_of(std::u32string_view t, std::size_t i, bool (*pred)(char32_t)) {
    std::size_t j = i;
    while (j < t.size() && pred(t[j])) ++j;
    return j - i;
}

// A number or a run of letters and digits at `i` of the narrowed text, as a token.
Token number_or_spelling(std::u32string_view t, std::size_t i) {
    Token tok;
    tok.at = static_cast<std::int32_t>(i);
    const std::size_t alnum = run_of(t, i, [](char32_t c) { return is_digit(c) || is_letter(c); });
    const std::u32string_view word = t.substr(i, alnum);
    const bool has_letter = std::any_of(word.begin(), word.end(), is_letter);
    // Reads as 0 past the end, which matches none of the separators or digits tested below.
    const auto at = [&](std::size_t k) -> char32_t { return k < t.size() ? t[k] : 0; };
    // One letter makes the whole run a spelling, so "A4" is a letter followed by 四 and not a
    // number.
    if (has_letter) {
        for (const char32_t c : word) {
            if (is_digit(c)) {
                for (const char32_t h : utf8_to_u32(kDigitHan[c - U'0'])) tok.han += h;
            } else {
                // Syllables cannot mix with Chinese in one token: flush the Chinese first.
                tok.han += U'\uE000' + static_cast<char32_t>((c | 0x20) - U'a');
            }
        }
        tok.length = static_cast<std::int32_t>(alnum);
        return tok;
    }
    std::size_t end = i + alnum;
    std::u32string digits(word);
    // 1,000,000: separators between groups of three.
    while (at(end) == U',' && run_of(t, end + 1, is_digit) == 3 && !is_digit(at(end + 4))) {
        // digits collects the number without its separators while end moves over the source, so
        // the two lengths differ from here on: "1,000,000" gives seven digits and end nine places
        // after i.
        digits += t.substr(end + 1, 3);
        end += 4;
    }
    // 2024-12-30 or 2024/12/30: a date.
    if (digits.size() == 4 && (at(end) == U'-' || at(end) == U'/')) {
        const char32_t sep = at(end);
        const std::size_t m = run_of(t, end + 1, is_digit);
        const std::size_t d = m ? run_of(t, end + 2 + m, is_digit) : 0;
        // Both separators must be the same, and month and day have one or two digits. For
        // "2024-12-30" at position 0, end is 4, m and d are 2, and the length is 4 + 2 + 2 + 2 =
        // 10. The year is read digit by digit, month and day as numbers: 二零二四年十二月三十日. Values are
        // not checked against a calendar.
        if (m >= 1 && m <= 2 && at(end + 1 + m) == sep && d >= 1 && d <= 2) {
            tok.han = digits_one_by_one(digits) + U"年" + integer_in_chinese(t.substr(end + 1, m)) +
                      U"月" + integer_in_chinese(t.substr(end + 2 + m, d)) + U"日";
            tok.length = static_cast<std::int32_t>(end + 2 + m + d - i);
            return tok;
        }
    }
    // 10:30, 10:30:15: a time of day.
    if (digits.size() <= 2 && at(end) == U':' && run_of(t, end + 1, is_digit) == 2) {
        tok.han = integer_in_chinese(digits) + U"点";
        const std::u32string_view minutes = t.substr(end + 1, 2);
        // Full hours have no minutes to say: 10:00 is 十点.
        if (minutes != U"00") {
            // integer_in_chinese strips leading zeros, so the 零 of 10:05 (十点零五分) has to be added
            // here.
            if (minutes[0] == U'0') tok.han += U"零";
            tok.han += integer_in_chinese(minutes);
            tok.han += U"分";
        }
        end += 3;
        if (at(end) == U':' && run_of(t, end + 1, is_digit) == 2) {
            tok.han += integer_in_chinese(t.substr(end + 1, 2)) + U"秒";
            end += 3;
        }
        tok.length = static_cast<std::int32_t>(end - i);
        return tok;
    }
    std::u32string reading;
    // A single 0 is excluded, so that 0.5 keeps its whole part and reads 零点五; 007 reads 零零七.
    if (digits.size() > 1 && digits.front() == U'0') {
        reading = digits_one_by_one(digits);  // a code or a number written with its zeros
    } else if ((digits.size() == 4 || digits.size() == 2) && at(end) == U'年') {
        // 年 itself is not consumed; it is read with the Chinese run that follows the number.
        reading = digits_one_by_one(digits);  // a year
    } else {
        reading = integer_in_chinese(digits);
    }
    // The point belongs to the number only when a digit follows. In "3.14" it gives 三点一四; a full
    // stop after "3" stays behind and becomes a pause.
    if (at(end) == U'.' && is_digit(at(end + 1))) {
        const std::size_t f = run_of(t, end + 1, is_digit);
        reading += U"点";
        reading += digits_one_by_one(t.substr(end + 1, f));
        end += 1 + f;
    }
    if (at(end) == U'%') {
        // Chinese puts the percent first: 50% is 百分之五十.
        reading = U"百分之" + reading;
        ++end;
    }
    tok.han = reading;
    tok.length = static_cast<std::int32_t>(end - i);
    return tok;
}

// Marks read as a pause, with their ASCII forms.
struct PauseMark {
    // Includes full-width marks for pause_symbol, which may be given a mark as the text had it;
    // read_mandarin looks up narrowed text, where ， is already ','.
    char32_t mark;
    char ascii;
};
const PauseMark kPauses[] = {
    {U'，', ','}, {U'。', '.'}, {U'！', '!'}, {U'？', '?'}, {U'；', ';'},
    {U'：', ':'}, {U'、', ','}, {U'…', '.'},  {U',', ','},  {U'.', '.'},
    {U'!', '!'},  {U'?', '?'},  {U';', ';'},  {U':', ':'},  {U'—', ','},
};

const PauseMark* pause_of(char32_t c) {
    for (const PauseMark& p : kPauses)
        if (p.mark == c) return &p;
    return nullptr;
}

}  // namespace

// Decodes UTF-8 without failing: a byte that does not start a complete sequence becomes one U+FFFD
// and decoding resumes at the next byte. A three-byte character cut off after two bytes at the end
// therefore gives two U+FFFD.
std::u32string utf8_to_u32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte announces, or -1 for a byte that
        // cannot lead.
        int n = b < 0x80                ? 0
                : b >= 0xF0 && b < 0xF8 ? 3
                : b >= 0xE0             ? 2
                : b >= 0xC2 && b < 0xE0 ? 1
                                        : -1;
        char32_t c = n == 0 ? b : n == 1 ? b & 0x1F : n == 2 ? b & 0x0F : b & 0x07;
        bool ok = n >= 0 && i + static_cast<std::size_t>(n) < s.size() + (n == 0 ? 1 : 0);
        // The last continuation byte, at i + n, must lie inside the string; this is settled before
        // the loop below reads any of them.
        if (ok && i + static_cast<std::size_t>(n) >= s.size()) ok = n == 0;
        for (int k = 1; ok && k <= n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((t & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (t & 0x3F);
        }
        if (!ok) {
            out += U'\uFFFD';
            // Only the lead byte is skipped, so a valid character right after a broken sequence is
            // still decoded.
            ++i;
            continue;
        }
        out += c;
        i += static_cast<std::size_t>(n) + 1;
    }
    return out;
}

std::string u32_to_utf8(std::u32string_view text) {
    std::string s;
    for (const char32_t c : text) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// Reads tab-separated lines of word, pinyin and optional weight into a map for single characters
// and one for longer words. Lines that do not fit are skipped; only an unreadable file or one
// without any single-character reading fails, with failure saying why. The result is not changed
// after it is returned.
std::shared_ptr<const PinyinDictionary> PinyinDictionary::load(const fs::path& file,
                                                               std::string& failure) {
    std::ifstream in(file);
    if (!in) {
        failure =
            std::string("the pinyin dictionary ").append(file.string()).append(" cannot be read");
        return nullptr;
    }
    auto d = std::make_shared<PinyinDictionary>();
    std::unordered_map<char32_t, char32_t> simple;  // traditional character -> simplified
    // Converts character by character and keeps the original where the result is not exactly one
    // code point, so a word never changes length and still matches its syllable count. The map
    // remembers each answer, which spares an ICU call for every repeated character.
    const auto simplified = [&](std::u32string word, bool& changed) {
        changed = false;
        for (char32_t& c : word) {
            if (c < 0x3400) continue;
            auto it = simple.find(c);
            if (it == simple.end()) {
                const std::u32string s = simplifier().apply(std::u32string(1, c));
                it = simple.emplace(c, s.size() == 1 ? s[0] : c).first;
            }
            changed = changed || c != it->second;
            c = it->second;
        }
        return word;
    };
    std::string line;
    bool body = false;
    while (std::getline(in, line)) {
        if (!body) {
            // Everything up to the line "..." is the YAML header. In a file without that line no
            // entry is read, and loading ends in the "holds no readings" failure.
            body = line == "...";
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::size_t tab2 = line.find('\t', tab + 1);
        bool converted = false;
        const std::u32string word = simplified(utf8_to_u32(line.substr(0, tab)), converted);
        const std::string reading =
            line.substr(tab + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab - 1);
        const double weight =
            tab2 == std::string::npos ? 0 : weight_of(std::string_view(line).substr(tab2 + 1));
        Entry e;
        e.weight = weight;
        e.from_traditional = converted;
        std::size_t from = 0;
        // The bound includes reading.size(), so an empty reading is examined once and rejected.
        // After the last syllable blank equals the size, and from goes one past it, which ends the
        // loop.
        while (from <= reading.size()) {
            const std::size_t blank = std::min(reading.find(' ', from), reading.size());
            const std::string s = reading.substr(from, blank - from);
            if (!is_syllable(s)) {
                // One bad syllable discards the whole reading: the emptied list no longer matches
                // the word's length and the entry is skipped below.
                e.syllables.clear();
                break;
            }
            e.syllables.push_back(s);
            from = blank + 1;
        }
        // One syllable for each character is the rule that read_mandarin relies on when it indexes
        // a word's syllables by character position. The test for an empty word is needed as well,
        // because an empty word and an emptied reading would both have size 0.
        if (e.syllables.size() != word.size() || word.empty()) continue;
        // Several entries for one key: the heaviest; of equal weight, the first.
        if (word.size() == 1) {
            // e is copied in, not moved, because it is still needed for the comparison when the
            // key already exists.
            auto [it, added] = d->characters_.emplace(word[0], e);
            if (!added && e.beats(it->second)) it->second = std::move(e);
        } else {
            // Bounds the word lengths that read_mandarin tries at each position.
            d->longest_ = std::max(d->longest_, word.size());
            auto [it, added] = d->words_.emplace(word, e);
            if (!added && e.beats(it->second)) it->second = std::move(e);
        }
    }
    if (d->characters_.empty()) {
        failure = std::string("the pinyin dictionary ")
                      .append(file.string())
                      .append(" holds no readings");
        return nullptr;
    }
    return d;
}

fs::path PinyinDictionary::installed_file() {
    return "/usr/share/rime-data/terra_pinyin.dict.yaml";
}

// Loads the dictionary on first use and shares it with the whole process. The lock is held while
// loading, so other callers wait for the result instead of loading it again.
std::shared_ptr<const PinyinDictionary> PinyinDictionary::installed() {
    static std::mutex mutex;
    static std::shared_ptr<const PinyinDictionary> dictionary;
    static bool tried = false;
    std::lock_guard lock(mutex);
    if (!tried) {
        // Set before the outcome is known: a failed load is not repeated, and the warning appears
        // once. Callers then get nullptr each time.
        tried = true;
        std::string failure;
        dictionary = load(installed_file(), failure);
        if (!dictionary)
            log::warning(log::kSpeech, failure +
                                           "; Chinese is read character by character (install "
                                           "rime-data-terra-pinyin for words)");
    }
    return dictionary;
}

// The pointer leads into the dictionary's own map, so it must not outlive the dictionary. Keys are
// simplified, so w must be too.
const std::vector<std::string>* PinyinDictionary::word(std::u32string_view w) const {
    const auto it = words_.find(std::u32string(w));
    return it == words_.end() ? nullptr : &it->second.syllables;
}

std::string PinyinDictionary::character(char32_t c) const {
    const auto it = characters_.find(c);
    // front() is valid because load stores a single character only with exactly one syllable.
    return it == characters_.end() ? std::string() : it->second.syllables.front();
}

std::u32string simplified_chinese(std::u32string_view text) {
    std::u32string s = simplifier().apply(text);
    // A conversion that changed the length would shift every later position, so the text is then
    // kept as it was.
    return s.size() == text.size() ? s : std::u32string(text);
}

std::string icu_pinyin(char32_t c) {
    static Transliteration han_latin("Han-Latin");
    const std::u32string latin = han_latin.apply(std::u32string(1, c));
    // An unchanged character means that ICU has no reading for it, or that the transliterator
    // could not be made.
    if (latin.size() == 1 && latin[0] == c) return {};
    return numbered(latin);
}

// Works in two passes: first tokens over the narrowed text, then syllables for each token.
// dictionary may be null; each character is then read alone through ICU.
std::vector<ReadingWord> read_mandarin(std::u32string_view original,
                                       const PinyinDictionary* dictionary) {
    std::u32string t(original);
    for (char32_t& c : t) c = narrow(c);
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < t.size();) {
        const char32_t c = t[i];
        if (is_han(c)) {
            // A run of Chinese, cut into dictionary words: the fewest words that cover
            // it, the longer first word where two cuts tie.
            const std::size_t n = run_of(t, i, is_han);
            const std::u32string simple = simplified_chinese(std::u32string_view(t).substr(i, n));
            const std::u32string_view run = simple;
            // cost[k] is the fewest tokens that cover the run from k to its end, and step[k] the
            // length of the first of them. cost[n] is 0, and filling from the end means cost[k +
            // l] is known when it is needed.
            std::vector<std::size_t> cost(n + 1, 0), step(n + 1, 1);
            // With no dictionary this is 1, so the word loop below never runs and the null pointer
            // is not used there.
            const std::size_t longest = dictionary ? dictionary->longest_word() : 1;
            for (std::size_t k = n; k-- > 0;) {
                cost[k] = cost[k + 1] + 1;
                step[k] = 1;
                for (std::size_t l = std::min(longest, n - k); l >= 2; --l) {
                    // Lengths go from long to short and must be strictly cheaper, so of two words
                    // with equal cost the longer stays. With four characters ABCD and the words
                    // AB, CD and ABC, ABC leaves D and costs 2, and AB before CD costs 2 as well:
                    // ABC is kept.
                    if (cost[k + l] + 1 < cost[k] && dictionary->word(run.substr(k, l))) {
                        cost[k] = cost[k + l] + 1;
                        step[k] = l;
                    }
                }
            }
            for (std::size_t k = 0; k < n; k += step[k]) {
                Token tok;
                tok.at = static_cast<std::int32_t>(i + k);
                tok.length = static_cast<std::int32_t>(step[k]);
                tok.han = std::u32string(run.substr(k, step[k]));
                tokens.push_back(std::move(tok));
            }
            i += n;
        } else if (is_digit(c) || is_letter(c)) {
            Token tok = number_or_spelling(t, i);
            // At least one step forward, so that the loop ends whatever the token reports.
            i += static_cast<std::size_t>(std::max(1, tok.length));
            tokens.push_back(std::move(tok));
        } else if (const PauseMark* p = pause_of(c)) {
            Token tok;
            tok.at = static_cast<std::int32_t>(i);
            tok.length = 1;
            // Keeps the mark as written, not its narrowed form, so that pause_symbol can prefer a
            // symbol for the full-width mark.
            tok.pause = u32_to_utf8(std::u32string(1, original[i]));
            (void)p;
            tokens.push_back(std::move(tok));
            ++i;
        } else {
            ++i;  // blanks, quotes, brackets and symbols are not read
        }
    }
    std::vector<ReadingWord> out;
    for (const Token& tok : tokens) {
        ReadingWord w;
        w.code_point = tok.at;
        w.length = tok.length;
        if (!tok.pause.empty()) {
            w.units.push_back({ReadingUnit::Kind::pause, tok.pause});
            out.push_back(std::move(w));
            continue;
        }
        // Number tokens are tried as a whole word too, since their Chinese was not cut by the
        // dictionary. Without a match each character gets its own reading.
        const std::vector<std::string>* whole =
            dictionary && tok.han.size() > 1 ? dictionary->word(tok.han) : nullptr;
        for (std::size_t k = 0; k < tok.han.size(); ++k) {
            const char32_t c = tok.han[k];
            if (c >= U'\uE000' && c < U'\uE000' + 26) {
                // A letter can take several syllables: w is "da2 bu5 liu3" and adds three units to
                // the same word.
                const std::string letter = kLetters[c - U'\uE000'];
                std::size_t from = 0;
                while (from < letter.size()) {
                    const std::size_t blank = std::min(letter.find(' ', from), letter.size());
                    w.units.push_back(
                        {ReadingUnit::Kind::syllable, letter.substr(from, blank - from)});
                    from = blank + 1;
                }
                continue;
            }
            std::string s;
            if (whole) s = (*whole)[k];
            if (s.empty() && dictionary) s = dictionary->character(c);
            if (s.empty()) s = icu_pinyin(c);
            // A character without any reading adds nothing; a token left with no units is dropped
            // below.
            if (!s.empty()) w.units.push_back({ReadingUnit::Kind::syllable, s});
        }
        if (!w.units.empty()) out.push_back(std::move(w));
    }
    return out;
}

// Splits a syllable into symbols that config.ids knows. "zhong1" becomes zh, ong, 1 when final and
// tone are separate symbols, or zh, ong1 when they are joined. The result is empty when no split
// is fully known, so a caller never gets part of a syllable.
std::vector<std::string> pinyin_symbols(const PiperConfig& config, std::string_view syllable) {
    if (!is_syllable(syllable)) return {};
    const std::string tone(1, syllable.back());
    const std::string base(syllable.substr(0, syllable.size() - 1));
    const auto known = [&](const std::string& s) { return config.ids.count(s) > 0; };
    // ü as the map writes it: "v" or "ü".
    std::vector<std::string> spellings = {base};
    if (base.find('v') != std::string::npos) {
        std::string u = base;
        u.replace(u.find('v'), 1, "ü");
        spellings.push_back(u);
    }
    // The two-letter initials come first; otherwise "zhong" would be tried as z + hong before zh +
    // ong.
    static const char* const kInitials[] = {"zh", "ch", "sh", "b", "p", "m", "f", "d",
                                            "t",  "n",  "l",  "g", "k", "h", "j", "q",
                                            "x",  "r",  "z",  "c", "s", "y", "w"};
    const auto with_tone = [&](std::vector<std::string> out, const std::string& final) {
        // Separate symbols are preferred to a joined one when the map has both. An empty result
        // means failure, as a success holds at least the final.
        if (known(final) && known(tone)) {
            out.push_back(final);
            out.push_back(tone);
            return out;
        }
        if (known(final + tone)) {
            out.push_back(final + tone);
            return out;
        }
        return std::vector<std::string>{};
    };
    for (const std::string& spelled : spellings) {
        for (const char* initial : kInitials) {
            const std::string_view i = initial;
            // An initial must leave a final behind it, so one that is as long as the whole
            // spelling is passed over.
            if (spelled.size() <= i.size() || spelled.compare(0, i.size(), i) != 0) continue;
            if (!known(std::string(i))) continue;
            auto out = with_tone({std::string(i)}, spelled.substr(i.size()));
            if (!out.empty()) return out;
        }
        // Reached when no initial fits, as for "ai4", or when the map lacks the initial or the
        // rest: the whole spelling is then tried as a final, after the empty initial if the
        // configuration has a known one.
        std::vector<std::string> start;
        if (!config.empty_initial.empty() && known(config.empty_initial))
            start.push_back(config.empty_initial);
        auto out = with_tone(start, spelled);
        if (!out.empty()) return out;
    }
    return {};
}

// The mark itself wins if the map has it, else its ASCII form: 。 falls back to "." and 、 to ",".
// An empty result means the map has no symbol for this pause.
std::string pause_symbol(const PiperConfig& config, std::string_view mark) {
    if (config.ids.count(std::string(mark))) return std::string(mark);
    const std::u32string m = utf8_to_u32(mark);
    if (m.size() == 1)
        if (const PauseMark* p = pause_of(m[0]))
            if (config.ids.count(std::string(1, p->ascii))) return std::string(1, p->ascii);
    return {};
}

}  // namespace sorvane::platform::sapi
