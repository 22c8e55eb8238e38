// What the program keeps for the hot-search service in its own files, handed to the visitor
// pass at start-up: the cookie the user configured ("[service] cookie=" in sorvane.conf, read with
// the other settings) and the visitor pass kept between runs (the file at visitor_pass_file_path(),
// mode 0600, with
// "[visitor-pass] origin=" and "cookie="). Both files are read through SettingsFile and its
// rules. A missing file or key is quiet; a value that fails the visitor pass's checks, and a
// kept pass for another origin, give one warning and are ignored. No value is ever logged.
#pragma once

#include <QString>

#include "text/text.h"

namespace sorvane {

class UserSettings;
class VisitorPass;

// Hands the cookie `settings` holds and the pass kept in the file at visitor_pass_file_path()
// to `pass`, then installs on it a keeper that writes each new pass it reports to the pass
// file. Called once at start-up, after the service's origins are set.
void load_service_settings(VisitorPass& pass, const UserSettings& settings);

// The cookie configured in `settings`, as user_cookie_from accepts it; the empty text without
// one (or, with a warning, when it is not a valid cookie).
Text configured_cookie(const UserSettings& settings);

// Writes `cookie`, the pass for the service at `origin`, to the pass file at `path`,
// replacing it atomically with one of mode 0600. False, with a warning, when it could not be
// written.
bool write_kept_pass(const QString& path, const Text& origin, const Text& cookie);

// The pass kept in the file at `path` handed to `pass`; false when there is none, or (with a
// warning) when it is unusable.
bool read_kept_pass(const QString& path, VisitorPass& pass);

}  // namespace sorvane
