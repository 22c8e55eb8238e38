#include "platform/regexp/regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/codepage/ascii_case.h"
#include "platform/codepage/codepage.h"
#include "platform/log/log.h"
#include "platform/regexp/byte_matching.h"
#include "platform/regexp/code_page_matching.h"

namespace sorvane::platform::regexp {
namespace {

using codepage::is_high_surrogate;
using codepage::is_low_surrogate;

using com::DispatchObject;
using com::ObjectRef;
using com::Status;
using com::Value;
using com::ValueKind;

static_assert(sizeof(PCRE2_UCHAR) == sizeof(char16_t));

constexpr std::size_t kUnset = static_cast<std::size_t>(-1);

PCRE2_SPTR as_pcre(const std::u16string& s) {
    return reinterpret_cast<PCRE2_SPTR>(s.data());
}

// One character on from `pos`: a surrogate pair counts as one.
std::size_t next_character(const std::u16string& s, std::size_t pos) {
    if (pos + 1 < s.size() && is_high_surrogate(s[pos]) && is_low_surrogate(s[pos + 1]))
        return pos + 2;
    return pos + 1;
}

// A compiled pattern, shared by the executions that use it.
class Compiled {
public:
    static std::shared_ptr<const Compiled> compile(const std::u16string& pattern, bool ignore_case,
                                                   bool multiline) {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        if (!context) return nullptr;
        // A line feed alone ends a line: the dot matches a carriage return.
        if (pcre2_set_newline(context, PCRE2_NEWLINE_LF) != 0) {
            pcre2_compile_context_free(context);
            return nullptr;
        }
        std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX |
                                PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                                PCRE2_DOLLAR_ENDONLY;
        if (ignore_case) options |= PCRE2_CASELESS;
        if (multiline) options |= PCRE2_MULTILINE;
        int error = 0;
        PCRE2_SIZE error_offset = 0;
        pcre2_code* code = pcre2_compile(as_pcre(pattern), pattern.size(), options, &error,
                                         &error_offset, context);
        pcre2_compile_context_free(context);
        if (!code) return nullptr;

        auto compiled = std::shared_ptr<Compiled>(new (std::nothrow) Compiled(code));
        if (!compiled) {
            pcre2_code_free(code);
            return nullptr;
        }
        // Without JIT the interpreter runs the same pattern under the same limits.
        compiled->jit_ = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
        std::uint32_t captures = 0;
        if (pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures) != 0) return nullptr;
        compiled->captures_ = captures;
        return compiled;
    }
    ~Compiled() { pcre2_code_free(code_); }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;

    const pcre2_code* code() const { return code_; }
    bool jit() const { return jit_; }
    std::size_t captures() const { return captures_; }

private:
    explicit Compiled(pcre2_code* code) : code_(code) {}
    pcre2_code* code_;
    bool jit_ = false;
    std::size_t captures_ = 0;
};

// Compiled patterns shared by every object and thread: the program runs the same few
// patterns over every page, so each is compiled and JIT-compiled once. A compiled pattern
// never changes, and PCRE2 matches one from any number of threads at once. Patterns that do
// not compile are not kept.
class PatternCache {
public:
    std::shared_ptr<const Compiled> get(const std::u16string& pattern, bool ignore_case,
                                        bool multiline) {
        std::u16string key;
        key.reserve(pattern.size() + 1);
        key += static_cast<char16_t>((ignore_case ? 1 : 0) | (multiline ? 2 : 0));
        key += pattern;
        {
            std::lock_guard lock(mutex_);
            if (const auto it = entries_.find(key); it != entries_.end()) return it->second;
        }
        auto compiled = Compiled::compile(pattern, ignore_case, multiline);
        if (!compiled) return nullptr;
        std::lock_guard lock(mutex_);
        // A program with endless distinct patterns starts over rather than grow.
        if (entries_.size() >= kMaxEntries) entries_.clear();
        entries_.emplace(std::move(key), compiled);
        return compiled;
    }

private:
    static constexpr std::size_t kMaxEntries = 64;
    std::mutex mutex_;
    std::unordered_map<std::u16string, std::shared_ptr<const Compiled>> entries_;
};

// Never destroyed: worker threads may still match while the process exits.
PatternCache& pattern_cache() {
    static PatternCache* cache = new PatternCache;
    return *cache;
}

// The match context and JIT stack of the calling thread, kept from one execution to the
// next for the same limits: a JIT stack is a fresh mapping of its whole size each time it
// is made.
class MatchResources {
public:
    ~MatchResources() { reset(); }

    // The context set up for `limits` (with the stack assigned when `jit`); nullptr when
    // PCRE2 could not make it.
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

thread_local MatchResources match_resources;

// The matches of one execution: for each match, the start and end of the whole match and of
// every group (kUnset when the group took no part), flat.
struct MatchSet {
    Value subject_value;  // a string value, sharing the caller's characters
    const std::u16string& subject() const { return *subject_value.as_string(); }
    std::size_t captures = 0;
    std::vector<std::size_t> offsets;

    std::size_t count() const { return offsets.size() / ((captures + 1) * 2); }
    std::size_t start(std::size_t match, std::size_t group) const {
        return offsets[(match * (captures + 1) + group) * 2];
    }
    std::size_t end(std::size_t match, std::size_t group) const {
        return offsets[(match * (captures + 1) + group) * 2 + 1];
    }
    std::u16string text(std::size_t match, std::size_t group) const {
        const std::size_t s = start(match, group);
        if (s == kUnset) return {};
        return subject().substr(s, end(match, group) - s);
    }
};

// Match data for one execution, over the calling thread's match context and JIT stack.
class Matcher {
public:
    Matcher(const Compiled& compiled, const Limits& limits) : compiled_(compiled) {
        data_ = pcre2_match_data_create_from_pattern(compiled.code(), nullptr);
        if (!data_) return;
        context_ = match_resources.context(limits, compiled.jit());
        ready_ = context_ != nullptr;
    }
    ~Matcher() {
        if (data_) pcre2_match_data_free(data_);
    }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    bool ready() const { return ready_; }

    enum class Outcome { match, no_match, failed };

    // Searches from `start`; on a match, `ovector()` holds the groups.
    Outcome search(const std::u16string& subject, std::size_t start) {
        const int rc = pcre2_match(compiled_.code(), as_pcre(subject), subject.size(), start, 0,
                                   data_, context_);
        if (rc == PCRE2_ERROR_NOMATCH) return Outcome::no_match;
        // Every other negative code (limits reached, bad offset, no memory) is a failure;
        // 0 would mean the groups did not fit, which a pattern-sized match data rules out.
        if (rc <= 0) return Outcome::failed;
        return Outcome::match;
    }
    const PCRE2_SIZE* ovector() const { return pcre2_get_ovector_pointer(data_); }

private:
    const Compiled& compiled_;
    pcre2_match_data* data_ = nullptr;
    pcre2_match_context* context_ = nullptr;  // the thread's, not owned
    bool ready_ = false;
};

// Runs the pattern over `set.subject()`, filling `set.offsets`. False on any failure.
bool run(const Compiled& compiled, const Limits& limits, bool global, MatchSet& set) {
    Matcher matcher(compiled, limits);
    if (!matcher.ready()) return false;
    set.captures = compiled.captures();
    const std::u16string& subject = set.subject();
    std::size_t start = 0;
    while (start <= subject.size()) {
        const auto outcome = matcher.search(subject, start);
        if (outcome == Matcher::Outcome::no_match) break;
        if (outcome == Matcher::Outcome::failed) return false;
        const PCRE2_SIZE* ov = matcher.ovector();
        for (std::size_t g = 0; g <= set.captures; ++g) {
            const bool unset = ov[2 * g] == PCRE2_UNSET || ov[2 * g + 1] < ov[2 * g];
            set.offsets.push_back(unset ? kUnset : ov[2 * g]);
            set.offsets.push_back(unset ? kUnset : ov[2 * g + 1]);
        }
        if (!global) break;
        std::size_t next = ov[1];
        if (next <= ov[0] || next <= start) {
            // An empty match: go on one character further, or stop at the end.
            const std::size_t from = ov[0] > start ? ov[0] : start;
            if (from >= subject.size()) break;
            next = next_character(subject, from);
        }
        start = next;
    }
    return true;
}

// Expands a replacement template for match `m`: $1..$99 (two digits when that group
// exists, else one), $& the match, $` the text before, $' the text after, $$ a dollar sign;
// any other dollar sign stands for itself.
void expand(const MatchSet& set, std::size_t m, const std::u16string& replacement,
            std::u16string& out) {
    const std::u16string& s = set.subject();
    auto is_digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char16_t c = replacement[i];
        if (c != u'$' || i + 1 == replacement.size()) {
            out += c;
            continue;
        }
        const char16_t n = replacement[i + 1];
        if (n == u'$') {
            out += u'$';
            ++i;
        } else if (n == u'&') {
            out.append(s, set.start(m, 0), set.end(m, 0) - set.start(m, 0));
            ++i;
        } else if (n == u'`') {
            out.append(s, 0, set.start(m, 0));
            ++i;
        } else if (n == u'\'') {
            out.append(s, set.end(m, 0));
            ++i;
        } else if (is_digit(n)) {
            std::size_t group = n - u'0';
            std::size_t used = 1;
            if (i + 2 < replacement.size() && is_digit(replacement[i + 2])) {
                const std::size_t two = group * 10 + (replacement[i + 2] - u'0');
                if (two >= 1 && two <= set.captures) {
                    group = two;
                    used = 2;
                }
            }
            if (group >= 1 && group <= set.captures) {
                out += set.text(m, group);
                i += used;
            } else {
                out += u'$';
            }
        } else {
            out += u'$';
        }
    }
}

bool same_name(std::string_view name, std::string_view expected) {
    return codepage::equal_ignoring_ascii_case(name, expected);
}

// The result objects answer a few fixed names and are made for every match read, so they
// skip the member tables of DispatchObject. Each member is readable both as a property and
// as a method, as callers reach a collection's Item and a match's Value either way.
class ResultObject : public com::Object {
public:
    Status invoke(std::string_view name, com::InvokeKind kind, std::span<const Value> arguments,
                  Value& result) override {
        result = Value();
        if (kind == com::InvokeKind::property_put) return Status::unknown_name;
        try {
            return read(name, arguments, result);
        } catch (const std::bad_alloc&) {
            log::warning(log::kAutomation, "reading a match failed: out of memory");
            result = Value();
            return Status::failed;
        }
    }

protected:
    virtual Status read(std::string_view name, std::span<const Value> arguments, Value& result) = 0;

    // Item's one argument, converted to an integer as a declared int32 parameter would be.
    static Status index(std::span<const Value> arguments, std::size_t limit, std::size_t& out) {
        if (arguments.size() != 1) return Status::bad_argument_count;
        const auto v = com::convert(arguments[0], ValueKind::int32);
        if (!v) return Status::type_mismatch;
        const std::int32_t i = *v->as_int32();
        if (i < 0 || static_cast<std::size_t>(i) >= limit) return Status::failed;
        out = static_cast<std::size_t>(i);
        return Status::ok;
    }

    // A match's member read with arguments, which none of them takes.
    static Status match_member_with_arguments(std::string_view name) {
        return same_name(name, "Value") || same_name(name, "FirstIndex") ||
                       same_name(name, "Length") || same_name(name, "SubMatches")
                   ? Status::bad_argument_count
                   : Status::unknown_name;
    }

    // Count and Item of a collection of the matches in `set`, Item reading as an `M` of it.
    template <class M, class Set>
    static Status read_collection(const std::shared_ptr<const Set>& set, std::string_view name,
                                  std::span<const Value> arguments, Value& r) {
        if (same_name(name, "Count")) {
            if (!arguments.empty()) return Status::bad_argument_count;
            r = Value(static_cast<std::int32_t>(set->count()));
            return Status::ok;
        }
        if (same_name(name, "Item")) {
            std::size_t i = 0;
            const Status status = index(arguments, set->count(), i);
            if (status == Status::ok) r = Value(ObjectRef(std::make_shared<M>(set, i)));
            return status;
        }
        return Status::unknown_name;
    }
};

class SubMatches : public ResultObject {
public:
    SubMatches(std::shared_ptr<const MatchSet> set, std::size_t match)
        : set_(std::move(set)), match_(match) {}

private:
    Status read(std::string_view name, std::span<const Value> arguments, Value& r) override {
        if (same_name(name, "Count")) {
            if (!arguments.empty()) return Status::bad_argument_count;
            r = Value(static_cast<std::int32_t>(set_->captures));
            return Status::ok;
        }
        if (same_name(name, "Item")) {
            std::size_t i = 0;
            const Status status = index(arguments, set_->captures, i);
            if (status == Status::ok) r = Value(set_->text(match_, i + 1));
            return status;
        }
        return Status::unknown_name;
    }

    std::shared_ptr<const MatchSet> set_;
    std::size_t match_;
};

class Match : public ResultObject {
public:
    Match(std::shared_ptr<const MatchSet> set, std::size_t match)
        : set_(std::move(set)), match_(match) {}

private:
    Status read(std::string_view name, std::span<const Value> arguments, Value& r) override {
        if (!arguments.empty()) return match_member_with_arguments(name);
        const std::size_t start = set_->start(match_, 0);
        if (same_name(name, "Value")) {
            r = Value(set_->text(match_, 0));
        } else if (same_name(name, "FirstIndex")) {
            r = Value(static_cast<std::int32_t>(start));
        } else if (same_name(name, "Length")) {
            r = Value(static_cast<std::int32_t>(set_->end(match_, 0) - start));
        } else if (same_name(name, "SubMatches")) {
            r = Value(ObjectRef(std::make_shared<SubMatches>(set_, match_)));
        } else {
            return Status::unknown_name;
        }
        return Status::ok;
    }

    std::shared_ptr<const MatchSet> set_;
    std::size_t match_;
};

class MatchCollection : public ResultObject, public CodePageMatches {
public:
    explicit MatchCollection(std::shared_ptr<const MatchSet> set) : set_(std::move(set)) {}

    std::size_t count() const override { return set_->count(); }
    std::string text(std::size_t match) const override {
        const std::size_t s = set_->start(match, 0);
        const std::size_t length = set_->end(match, 0) - s;
        return codepage::from_utf16_up_to_zero(
            codepage::kGbk, std::u16string_view(set_->subject()).substr(s, length));
    }

private:
    Status read(std::string_view name, std::span<const Value> arguments, Value& r) override {
        return read_collection<Match>(set_, name, arguments, r);
    }

    std::shared_ptr<const MatchSet> set_;
};

// The matches of a run over GBK bytes: the start and end byte of each, which fall on
// character boundaries, and the text they index, a byte array value.
struct ByteMatchSet {
    Value subject_value;
    std::vector<std::size_t> offsets;

    std::string_view subject() const {
        const com::Bytes& b = *subject_value.as_bytes();
        return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    }
    std::size_t count() const { return offsets.size() / 2; }
    std::string_view text(std::size_t match) const {
        return subject().substr(offsets[2 * match], offsets[2 * match + 1] - offsets[2 * match]);
    }
    // UTF-16 units of the GBK bytes, as the text's UTF-16 holds them between boundaries.
    static std::u16string units(std::string_view gbk) {
        return codepage::to_utf16(codepage::kGbk, gbk);
    }
};

// A pattern of that kind has no groups.
class NoSubMatches : public ResultObject {
private:
    Status read(std::string_view name, std::span<const Value> arguments, Value& r) override {
        if (same_name(name, "Count")) {
            if (!arguments.empty()) return Status::bad_argument_count;
            r = Value(std::int32_t{0});
            return Status::ok;
        }
        if (same_name(name, "Item")) {
            std::size_t i = 0;
            return index(arguments, 0, i);
        }
        return Status::unknown_name;
    }
};

// A match of a run over bytes, reading as Match does over the text's UTF-16.
class ByteMatch : public ResultObject {
public:
    ByteMatch(std::shared_ptr<const ByteMatchSet> set, std::size_t match)
        : set_(std::move(set)), match_(match) {}

private:
    Status read(std::string_view name, std::span<const Value> arguments, Value& r) override {
        if (!arguments.empty()) return match_member_with_arguments(name);
        if (same_name(name, "Value")) {
            r = Value(ByteMatchSet::units(set_->text(match_)));
        } else if (same_name(name, "FirstIndex")) {
            const std::size_t start = set_->offsets[2 * match_];
            r = Value(static_cast<std::int32_t>(
                ByteMatchSet::units(set_->subject().substr(0, start)).size()));
        } else if (same_name(name, "Length")) {
            r = Value(static_cast<std::int32_t>(ByteMatchSet::units(set_->text(match_)).size()));
        } else if (same_name(name, "SubMatches")) {
            r = Value(ObjectRef(std::make_shared<NoSubMatches>()));
        } else {
            return Status::unknown_name;
        }
        return Status::ok;
    }

    std::shared_ptr<const ByteMatchSet> set_;
    std::size_t match_;
};

class ByteMatchCollection : public ResultObject, public CodePageMatches {
public:
    explicit ByteMatchCollection(std::shared_ptr<const ByteMatchSet> set) : set_(std::move(set)) {}

    std::size_t count() const override { return set_->count(); }
    std::string text(std::size_t match) const override {
        return codepage::through_utf16(codepage::kGbk, set_->text(match));
    }

private:
    Status read(std::string_view name, std::span<const Value> arguments, Value& r) override {
        return read_collection<ByteMatch>(set_, name, arguments, r);
    }

    std::shared_ptr<const ByteMatchSet> set_;
};

class RegExp : public DispatchObject, public CodePageMatching {
public:
    explicit RegExp(const Limits& limits) : limits_(limits) {
        locked_getter("Pattern", mutex_, pattern_);
        locked_putter("Pattern", ValueKind::string, mutex_, [this](const Value& v) {
            pattern_ = *v.as_string();
            compiled_.reset();
            return Status::ok;
        });
        flag("IgnoreCase", ignore_case_);
        flag("Multiline", multiline_);
        flag("Global", global_);
        method("Execute", {{ValueKind::string}}, [this](std::span<const Value> a, Value& r) {
            auto set = execute(a[0], global());
            if (!set) return Status::failed;
            return ok_with(r, Value(ObjectRef(std::make_shared<MatchCollection>(std::move(set)))));
        });
        method("Test", {{ValueKind::string}}, [this](std::span<const Value> a, Value& r) {
            auto set = execute(a[0], false);
            if (!set) return Status::failed;
            return ok_with(r, Value(set->count() > 0));
        });
        method("Replace", {{ValueKind::string}, {ValueKind::string}},
               [this](std::span<const Value> a, Value& r) {
                   auto set = execute(a[0], global());
                   if (!set) return Status::failed;
                   const std::u16string& replacement = *a[1].as_string();
                   std::u16string out;
                   std::size_t copied = 0;
                   for (std::size_t m = 0; m < set->count(); ++m) {
                       out.append(set->subject(), copied, set->start(m, 0) - copied);
                       expand(*set, m, replacement, out);
                       copied = set->end(m, 0);
                   }
                   out.append(set->subject(), copied);
                   return ok_with(r, Value(std::move(out)));
               });
    }

    bool matches_alike_in_code_page() override {
        std::lock_guard lock(mutex_);
        return bytes::matches_alike(pattern_);
    }

    Status execute_in_code_page(const Value& text, Value& result) override {
        result = Value();
        const com::Bytes* gbk = text.as_bytes();
        if (gbk == nullptr) return Status::type_mismatch;
        try {
            std::u16string pattern;
            bool ignore_case = false, multiline = false, global = false;
            {
                std::lock_guard lock(mutex_);
                pattern = pattern_;
                ignore_case = ignore_case_;
                multiline = multiline_;
                global = global_;
            }
            auto set = std::make_shared<ByteMatchSet>();
            set->subject_value = text;
            if (!bytes::run(pattern, ignore_case, multiline, global, limits_, set->subject(),
                            set->offsets))
                return Status::failed;
            result = Value(ObjectRef(std::make_shared<ByteMatchCollection>(std::move(set))));
            return Status::ok;
        } catch (const std::bad_alloc&) {
            result = Value();
            return Status::failed;
        }
    }

private:
    void flag(const char* name, bool& field) {
        locked_getter(name, mutex_, field);
        locked_putter(name, ValueKind::boolean, mutex_, [this, &field](const Value& v) {
            if (field != *v.as_boolean()) compiled_.reset();
            field = *v.as_boolean();
            return Status::ok;
        });
    }

    bool global() {
        std::lock_guard lock(mutex_);
        return global_;
    }

    // The pattern compiled for the current options, compiled again only after a change.
    std::shared_ptr<const Compiled> compiled() {
        std::lock_guard lock(mutex_);
        if (!compiled_) compiled_ = pattern_cache().get(pattern_, ignore_case_, multiline_);
        return compiled_;
    }

    std::shared_ptr<const MatchSet> execute(const Value& subject, bool all) {
        const auto compiled = this->compiled();
        if (!compiled) return nullptr;
        auto set = std::make_shared<MatchSet>();
        set->subject_value = subject;
        if (!run(*compiled, limits_, all, *set)) return nullptr;
        return set;
    }

    const Limits limits_;
    std::mutex mutex_;
    std::u16string pattern_;
    bool ignore_case_ = false;
    bool multiline_ = false;
    bool global_ = false;
    std::shared_ptr<const Compiled> compiled_;  // null until needed or after a change
};

}  // namespace

ObjectRef make_regexp(const Limits& limits) {
    return std::make_shared<RegExp>(limits);
}

com::Factory register_classes() {
    return com::register_class(kProgId, kClassId, [](com::ClassContext, ObjectRef& created) {
        created = make_regexp();
        return Status::ok;
    });
}

}  // namespace sorvane::platform::regexp
