/*
 * Drives a scripting object by name and reads its matches by one of two routes. Execute tries the
 * GBK bytes when the engine allows it and falls back to UTF-16, recording the collection and any
 * direct view of its matches. MatchCount and MatchText use that view while it is current; the
 * group methods always ask the collection by name.
 */
#include "text/regex_object.h"

#include <new>

#include "platform/com/com.h"
#include "platform/regexp/code_page_matching.h"

namespace sorvane {
namespace {

constexpr std::string_view kEngineId = "VBScript.RegExp";

}  // namespace

RegexObject::RegexObject() : subject(platform::com::Value(std::int32_t{0})) {
    platform::com::initialize();
}

RegexObject::RegexObject(const RegexObject& other)
    : engine(other.engine),
      matches(other.matches),
      subject(other.subject.copy()),
      code_page_collection_(other.code_page_collection_),
      code_page_matches_(other.code_page_matches_) {
    // The destructor uninitializes once per object, so a copy needs its own initialize; assignment
    // needs none, since its target already made one.
    platform::com::initialize();
}

RegexObject& RegexObject::operator=(const RegexObject& other) {
    if (this != &other) {
        assign(engine, other.engine);
        assign(matches, other.matches);
        subject = other.subject.copy();
        code_page_collection_ = other.code_page_collection_;
        code_page_matches_ = other.code_page_matches_;
    }
    return *this;
}

RegexObject::~RegexObject() {
    // Member destructors run only after this body, so the references are dropped here, before
    // uninitialize ends this object's use of the automation model.
    release(engine);
    release(matches);
    code_page_collection_.reset();
    subject.clear();
    platform::com::uninitialize();
}

const platform::regexp::CodePageMatches* RegexObject::code_page_matches() const {
    // `matches` is public and can be replaced, so the view counts only while it still holds the
    // recorded collection; that second reference also keeps the borrowed pointer valid.
    if (code_page_matches_ == nullptr || matches.object() != code_page_collection_) return nullptr;
    return code_page_matches_;
}

std::unique_ptr<RegexObject> RegexObject::Copy() const {
    return std::make_unique<RegexObject>(*this);
}

bool RegexObject::Execute(std::string_view pattern, std::string_view text, bool case_sensitive,
                          bool multiline, bool global, bool quote_marks) {
    release(engine);
    release(matches);
    code_page_collection_.reset();
    code_page_matches_ = nullptr;
    // A failed creation leaves the engine empty, and every step below then fails quietly.
    create(engine, kEngineId);
    set(engine, "IgnoreCase", !case_sensitive);
    set(engine, "Multiline", multiline);
    set(engine, "Global", global);
    if (quote_marks) {
        set(engine, "Pattern", text_replace(pattern, quote_marker(), "\"", 1, std::nullopt, true));
    } else {
        set(engine, "Pattern", pattern);
    }
    // Asked only once the pattern is set, as the answer depends on it. An empty engine casts to
    // null and takes the UTF-16 branch.
    auto* in_code_page = dynamic_cast<platform::regexp::CodePageMatching*>(engine.object().get());
    if (in_code_page != nullptr && in_code_page->matches_alike_in_code_page()) {
        subject.set_deferred(text);
        platform::com::Value result;
        const platform::com::Value* bytes = subject.code_page_text();
        if (bytes != nullptr &&
            in_code_page->execute_in_code_page(*bytes, result) == platform::com::Status::ok) {
            if (const platform::com::ObjectRef* collection = result.as_object()) {
                matches.reset(*collection);
                code_page_collection_ = *collection;
                code_page_matches_ =
                    dynamic_cast<const platform::regexp::CodePageMatches*>(collection->get());
                return true;
            }
        }
        // A run over the bytes that failed (its limits reached, memory short) is run again
        // over UTF-16, whose outcome stands.
    } else {
        subject.set(text);
    }
    matches = call_object(engine, "Execute", subject);
    if (is_empty(matches)) return false;
    code_page_collection_ = matches.object();
    code_page_matches_ =
        dynamic_cast<const platform::regexp::CodePageMatches*>(code_page_collection_.get());
    if (code_page_matches_ == nullptr) code_page_collection_.reset();
    return true;
}

void RegexObject::Reserved() {}

Text RegexObject::GetPattern() {
    return get_text(engine, "Pattern");
}

Text RegexObject::Replace(std::string_view replacement) {
    // Whether all matches or only the first are replaced follows the Global value set by the last
    // Execute.
    return call_text(engine, "Replace", subject, replacement);
}

int RegexObject::MatchCount() {
    if (const auto* gbk = code_page_matches()) return static_cast<int>(gbk->count());
    return truncate_to_int(get_number(matches, "Count"));
}

Text RegexObject::MatchText(int n) {
    if (const auto* gbk = code_page_matches()) {
        // Testing n < 1 first keeps a negative n from wrapping to a huge unsigned value; with a
        // count of 3, n = 3 reads index 2.
        if (n < 1 || static_cast<std::size_t>(n) > gbk->count()) return {};
        try {
            return gbk->text(static_cast<std::size_t>(n) - 1);
        } catch (const std::bad_alloc&) {
            return {};
        }
    }
    // Item counts from 0. Subtracting after the conversion to double keeps even INT_MIN from
    // overflowing.
    const AutomationObject match = call_object(matches, "Item", static_cast<double>(n) - 1);
    return get_text(match, "Value");
}

Text RegexObject::SubMatchText(int n, int g) {
    const AutomationObject match = call_object(matches, "Item", static_cast<double>(n) - 1);
    const AutomationObject groups = get_object(match, "SubMatches");
    // For n = 2 and g = 1 the chain asks for Item 1 of the matches, then Item 0 of its groups.
    return call_text(groups, "Item", static_cast<double>(g) - 1);
}

int RegexObject::SubMatchCount() {
    const AutomationObject match = call_object(matches, "Item", 0.0);
    const AutomationObject groups = get_object(match, "SubMatches");
    return truncate_to_int(get_number(groups, "Count"));
}

}  // namespace sorvane
