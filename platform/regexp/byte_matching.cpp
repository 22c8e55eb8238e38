#include "platform/regexp/byte_matching.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace sorvane::platform::regexp::bytes {
namespace {

constexpr std::u16string_view kSpecial = u"\\^$.|?*+()[]{}";

// The character a literal atom at `i` stands for and its length in the pattern (a printable
// ASCII character that is not special, or a backslash and a punctuation character); false
// when no literal starts there.
bool literal_at(std::u16string_view p, std::size_t i, char16_t& c, std::size_t& length) {
    auto printable = [](char16_t u) { return u >= 0x20 && u <= 0x7E; };
    if (i >= p.size() || !printable(p[i])) return false;
    if (p[i] != u'\\') {
        if (kSpecial.find(p[i]) != std::u16string_view::npos) return false;
        c = p[i];
        length = 1;
        return true;
    }
    if (i + 1 >= p.size()) return false;
    const char16_t escaped = p[i + 1];
    const bool alphanumeric = (escaped >= u'0' && escaped <= u'9') ||
                              (escaped >= u'a' && escaped <= u'z') ||
                              (escaped >= u'A' && escaped <= u'Z');
    if (!printable(escaped) || alphanumeric || escaped == u' ') return false;
    c = escaped;
    length = 2;
    return true;
}

// Below 0x40 a byte is never the second byte of a GBK character, nor the first.
constexpr char16_t kBoundaryBelow = 0x40;

}  // namespace

bool matches_alike(std::u16string_view p) {
    char16_t c = 0;
    std::size_t length = 0;
    if (!literal_at(p, 0, c, length) || c >= kBoundaryBelow) return false;
    std::size_t i = length;
    while (i < p.size()) {
        if (literal_at(p, i, c, length)) {
            i += length;
            continue;
        }
        // A run of any characters: a dot, then * or +, then perhaps ? for a lazy one.
        if (p[i] != u'.' || i + 1 >= p.size() || (p[i + 1] != u'*' && p[i + 1] != u'+'))
            return false;
        const bool lazy = i + 2 < p.size() && p[i + 2] == u'?';
        i += lazy ? 3 : 2;
        // A greedy run at the end takes the rest of the line either way; a lazy one would
        // take one byte where UTF-16 takes one character.
        if (i == p.size()) return !lazy;
        if (!literal_at(p, i, c, length) || c >= kBoundaryBelow) return false;
    }
    return true;
}

namespace {

struct Compiled {
    pcre2_code* code = nullptr;
    bool jit = false;
    ~Compiled() { pcre2_code_free(code); }
};

// Compiled patterns shared by every object and thread, as the UTF-16 ones are.
class ByteCache {
public:
    std::shared_ptr<const Compiled> get(std::u16string_view pattern, bool ignore_case,
                                        bool multiline) {
        std::string key(1, static_cast<char>((ignore_case ? 1 : 0) | (multiline ? 2 : 0)));
        for (const char16_t c : pattern) key += static_cast<char>(c);  // ASCII only
        {
            std::lock_guard lock(mutex_);
            if (const auto it = entries_.find(key); it != entries_.end()) return it->second;
        }
        auto compiled = compile(std::string_view(key).substr(1), ignore_case, multiline);
        if (!compiled) return nullptr;
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kMaxEntries) entries_.clear();
        entries_.emplace(std::move(key), compiled);
        return compiled;
    }

private:
    // The options of the UTF-16 compilation without UTF: a line feed alone ends a line.
    static std::shared_ptr<const Compiled> compile(std::string_view pattern, bool ignore_case,
                                                   bool multiline) {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        if (!context) return nullptr;
        if (pcre2_set_newline(context, PCRE2_NEWLINE_LF) != 0) {
            pcre2_compile_context_free(context);
            return nullptr;
        }
        std::uint32_t options = PCRE2_DOLLAR_ENDONLY;
        if (ignore_case) options |= PCRE2_CASELESS;
        if (multiline) options |= PCRE2_MULTILINE;
        int error = 0;
        PCRE2_SIZE error_offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                         pattern.size(), options, &error, &error_offset, context);
        pcre2_compile_context_free(context);
        if (!code) return nullptr;
        auto compiled = std::shared_ptr<Compiled>(new (std::nothrow) Compiled);
        if (!compiled) {
            pcre2_code_free(code);
            return nullptr;
        }
        compiled->code = code;
        compiled->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
        return compiled;
    }

    static constexpr std::size_t kMaxEntries = 64;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Compiled>> entries_;
};

// Never destroyed: worker threads may still match while the process exits.
ByteCache& byte_cache() {
    static ByteCache* cache = new ByteCache;
    return *cache;
}

// The calling thread's match context and JIT stack for the limits last used.
class Resources {
public:
    ~Resources() { reset(); }

    pcre2_match_context* context(const Limits& limits, bool jit) {
        if (!context_ || limits != limits_) {
            reset();
            limits_ = limits;
            context_ = pcre2_match_context_create(nullptr);
            if (!context_ || pcre2_set_match_limit(context_, limits.match_limit) != 0 ||
                pcre2_set_depth_limit(context_, limits.depth_limit) != 0 ||
                pcre2_set_heap_limit(context_, limits.heap_limit_kib) != 0) {
                reset();
                return nullptr;
            }
        }
        if (jit && !stack_) {
            stack_ = pcre2_jit_stack_create(32 * 1024, limits.jit_stack_bytes, nullptr);
            if (!stack_) return nullptr;
            pcre2_jit_stack_assign(context_, nullptr, stack_);
        }
        return context_;
    }

private:
    void reset() {
        if (stack_) pcre2_jit_stack_free(stack_);
        if (context_) pcre2_match_context_free(context_);
        stack_ = nullptr;
        context_ = nullptr;
    }

    Limits limits_;
    pcre2_match_context* context_ = nullptr;
    pcre2_jit_stack* stack_ = nullptr;
};

thread_local Resources resources;

}  // namespace

bool run(std::u16string_view pattern, bool ignore_case, bool multiline, bool global,
         const Limits& limits, std::string_view text, std::vector<std::size_t>& offsets) {
    if (!matches_alike(pattern)) return false;
    const auto compiled = byte_cache().get(pattern, ignore_case, multiline);
    if (!compiled) return false;
    pcre2_match_context* context = resources.context(limits, compiled->jit);
    if (!context) return false;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled->code, nullptr);
    if (!data) return false;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    bool ok = true;
    std::size_t start = 0;
    try {
        while (start <= text.size()) {
            const int rc =
                pcre2_match(compiled->code, subject, text.size(), start, 0, data, context);
            if (rc == PCRE2_ERROR_NOMATCH) break;
            if (rc <= 0) {
                ok = false;
                break;
            }
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
            offsets.push_back(ov[0]);
            offsets.push_back(ov[1]);
            if (!global) break;
            // Every such pattern starts with a character, so no match is empty.
            start = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    pcre2_match_data_free(data);
    return ok;
}

}  // namespace sorvane::platform::regexp::bytes
