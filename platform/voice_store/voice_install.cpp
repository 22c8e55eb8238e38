#include "platform/voice_store/voice_install.h"

#include <cerrno>

#include "platform/sapi/neural_voice.h"
#include "platform/sapi/piper_voice.h"

namespace sorvane::platform::voice_store {

namespace fs = std::filesystem;

namespace {

// A name that makes one plain folder below the voices folder.
bool is_folder_name(const std::string& name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos;
}

AddOutcome outcome_of(const std::error_code& ec) {
    return ec.value() == ENOSPC || ec.value() == EDQUOT ? AddOutcome::disk_full
                                                        : AddOutcome::write_failed;
}

}  // namespace

AddResult add_voice_from_folder(const fs::path& folder, const fs::path& voices_root) {
    AddResult r;
    std::string why;
    std::optional<sapi::PiperVoice> voice = sapi::load_piper_voice(folder, why);
    if (!voice) return {AddOutcome::not_a_voice, "", false, why};
    r.name = voice->name;
    const fs::path model = voice->model_file;
    r.chinese = sapi::NeuralVoice(std::move(*voice), nullptr).is_chinese();
    if (!is_folder_name(r.name))
        return {AddOutcome::not_a_voice, r.name, false, "its name cannot name a folder"};
    std::error_code ec;
    const fs::path target = voices_root / r.name;
    if (voices_root.empty()) return {AddOutcome::write_failed, r.name, false, ""};
    if (fs::exists(target, ec)) return {AddOutcome::already_installed, r.name, false, ""};

    const fs::path staging = voices_root / ("." + r.name + ".adding");
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    const auto give_up = [&](const std::error_code& cause) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return AddResult{outcome_of(cause), r.name, false, cause.message()};
    };
    if (ec) return give_up(ec);
    const fs::path description = fs::path(model.string() + ".json");
    for (const fs::path& from : {model, description}) {
        fs::copy_file(from, staging / from.filename(), ec);
        if (ec) return give_up(ec);
    }
    const fs::path card = model.parent_path() / "MODEL_CARD";
    if (fs::is_regular_file(card, ec)) {
        fs::copy_file(card, staging / card.filename(), ec);
        if (ec) return give_up(ec);
    }
    fs::rename(staging, target, ec);
    if (ec) return give_up(ec);
    return r;
}

bool remove_voice(const std::string& name, const fs::path& voices_root, std::string& failure) {
    if (!is_folder_name(name) || voices_root.empty()) {
        failure = "no such voice";
        return false;
    }
    std::error_code ec;
    for (const std::string& place : {name, "." + name + ".download", "." + name + ".adding"}) {
        fs::remove_all(voices_root / place, ec);
        if (ec) {
            failure = ec.message();
            return false;
        }
    }
    return true;
}

}  // namespace sorvane::platform::voice_store
