#include "text/regex_object.h"

#include "platform/com/com.h"

namespace sorvane {
namespace {

constexpr std::string_view kEngineId = "VBScript.RegExp";

}  // namespace

RegexObject::RegexObject() : subject(platform::com::Value(std::int32_t{0})) {
    platform::com::initialize();
}

RegexObject::RegexObject(const RegexObject& other)
    : engine(other.engine), matches(other.matches), subject(other.subject.copy()) {
    platform::com::initialize();
}

RegexObject& RegexObject::operator=(const RegexObject& other) {
    if (this != &other) {
        assign(engine, other.engine);
        assign(matches, other.matches);
        subject = other.subject.copy();
    }
    return *this;
}

RegexObject::~RegexObject() {
    release(engine);
    release(matches);
    subject.clear();
    platform::com::uninitialize();
}

std::unique_ptr<RegexObject> RegexObject::Copy() const {
    return std::make_unique<RegexObject>(*this);
}

bool RegexObject::Execute(std::string_view pattern, std::string_view text, bool case_sensitive,
                          bool multiline, bool global, bool quote_marks) {
    release(engine);
    release(matches);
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
    subject.set(text);
    matches = call_object(engine, "Execute", subject);
    return !is_empty(matches);
}

void RegexObject::Reserved() {}

Text RegexObject::GetPattern() {
    return get_text(engine, "Pattern");
}

Text RegexObject::Replace(std::string_view replacement) {
    return call_text(engine, "Replace", subject, replacement);
}

int RegexObject::MatchCount() {
    return truncate_to_int(get_number(matches, "Count"));
}

Text RegexObject::MatchText(int n) {
    const AutomationObject match = call_object(matches, "Item", static_cast<double>(n) - 1);
    return get_text(match, "Value");
}

Text RegexObject::SubMatchText(int n, int g) {
    const AutomationObject match = call_object(matches, "Item", static_cast<double>(n) - 1);
    const AutomationObject groups = get_object(match, "SubMatches");
    return call_text(groups, "Item", static_cast<double>(g) - 1);
}

int RegexObject::SubMatchCount() {
    const AutomationObject match = call_object(matches, "Item", 0.0);
    const AutomationObject groups = get_object(match, "SubMatches");
    return truncate_to_int(get_number(groups, "Count"));
}

}  // namespace sorvane
