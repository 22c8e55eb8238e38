// The program's regular-expression object: one Execute compiles a pattern and runs it over
// a text; later calls read the matches of that run. It drives the scripting object
// "VBScript.RegExp" by name, on the text converted to UTF-16, so a dot matches one Chinese
// character; results come back as GBK texts. Where the scripting object can match the
// pattern over the GBK bytes with the same matches (see
// platform/regexp/code_page_matching.h), the text is matched as it is, its UTF-16 made only
// if something asks for the subject's value; the matches of either kind of run are read
// without an object for each.
//
// Each object initialises the automation model for the thread that constructs it and undoes
// that once when destroyed, on the same thread. No operation reports an error: failures,
// numbers out of range and calls before any Execute give the empty text, 0 or false.
#pragma once

#include <memory>
#include <string_view>

#include "platform/com/com.h"

#include "text/automation.h"
#include "text/text.h"

namespace sorvane::platform::regexp {
class CodePageMatches;
}

namespace sorvane {

// Execute's options, each with its default.
struct RegexOptions {
    bool case_sensitive = false;
    bool multiline = true;
    bool global = true;
    bool quote_marks = false;
};

class RegexObject {
public:
    RegexObject();
    RegexObject(const RegexObject& other);
    RegexObject& operator=(const RegexObject& other);
    virtual ~RegexObject();

    // A new object sharing this one's scripting object and matches, with its own copy of
    // the subject.
    virtual std::unique_ptr<RegexObject> Copy() const;

    // Compiles `pattern` with the options and runs it over `text`. By default case is
    // ignored, ^ and $ match at every line feed and every match is collected. With
    // quote_marks each "#引号" in the pattern stands for a double quote. True when the run
    // produced a match collection, even an empty one; false on any failure, including a
    // pattern that does not compile or a run that reached the matching limits.
    virtual bool Execute(std::string_view pattern, std::string_view text,
                         bool case_sensitive = false, bool multiline = true, bool global = true,
                         bool quote_marks = false);
    // The same with the options named at the call: `Execute(p, t, {.quote_marks = true})`.
    bool Execute(std::string_view pattern, std::string_view text, const RegexOptions& options) {
        return Execute(pattern, text, options.case_sensitive, options.multiline, options.global,
                       options.quote_marks);
    }
    // Does nothing and is never called; it keeps its slot among the virtual operations.
    virtual void Reserved();
    // The pattern of the last Execute as the scripting object holds it.
    virtual Text GetPattern();
    // The last subject with the matches replaced by `replacement` ($1, $&, ... expanded).
    virtual Text Replace(std::string_view replacement);
    virtual int MatchCount();
    // Match `n` (1-based) of the last run.
    virtual Text MatchText(int n);
    // Group `g` (1-based) of match `n` (1-based); empty when the group took no part.
    virtual Text SubMatchText(int n, int g);
    // The number of groups of the first match.
    virtual int SubMatchCount();

    AutomationObject engine;   // the scripting object; empty until the first Execute
    AutomationObject matches;  // the collection of the last Execute; empty before
    AutomationValue subject;   // the text of the last Execute; the integer 0 before

private:
    // The collection of the last Execute and its matches as GBK, when the scripting object
    // offers them so; read only while `matches` still holds that collection.
    const platform::regexp::CodePageMatches* code_page_matches() const;
    platform::com::ObjectRef code_page_collection_;
    const platform::regexp::CodePageMatches* code_page_matches_ = nullptr;
};

}  // namespace sorvane
