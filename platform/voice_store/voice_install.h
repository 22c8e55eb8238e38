// Voices the user already has, added from a folder of their choice, and installed voices
// removed.
#pragma once

#include <filesystem>
#include <string>

namespace sorvane::platform::voice_store {

enum class AddOutcome {
    added,
    not_a_voice,        // the folder holds no voice that loads; `failure` says why
    already_installed,  // a voice of that name is installed
    disk_full,
    write_failed,
};

struct AddResult {
    AddOutcome outcome = AddOutcome::added;
    std::string name;      // the voice's name (its model's stem)
    bool chinese = false;  // it reads Chinese, and so is listed among the Chinese voices
    std::string failure;   // why it is not a voice, in the loader's words
};

// Checks that `folder` holds one voice that loads (its model and description), then copies
// them, and its MODEL_CARD when there is one, into a folder of the voice's name below
// `voices_root`, through a hidden staging folder, so that a copy that fails leaves nothing
// behind. Nothing in `folder` is changed.
AddResult add_voice_from_folder(const std::filesystem::path& folder,
                                const std::filesystem::path& voices_root);

// Removes the installed voice `name` and what a download of it left behind. False with
// `failure` set when something stays.
bool remove_voice(const std::string& name, const std::filesystem::path& voices_root,
                  std::string& failure);

}  // namespace sorvane::platform::voice_store
