// The work folder: the one folder the program writes its results into. The
// user's choice is kept in config.json; every candidate passes check_folder.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

extern std::filesystem::path CONFIG;        // app_data_dir()/config.json
extern std::filesystem::path DEFAULT_WORK;  // ~/Documents/한글작업

// Computes CONFIG and DEFAULT_WORK; the entry calls it once at start.
void init();

// Validates a folder, creates it when missing and proves a file can be
// written in it; returns the resolved path. Throws zl::ValueError with one
// Korean sentence.
std::filesystem::path check_folder(std::string_view path);
// The saved folder when usable, else the default. Never writes CONFIG.
std::filesystem::path work_dir();
std::filesystem::path _default();
// Validates and stores a folder; returns the resolved path. Validation
// errors store nothing; file errors on CONFIG pass as zl::OSError.
std::filesystem::path set_work_dir(std::string_view path);
// The folder dialog; the chosen text (not validated), or nothing.
std::optional<std::string> pick_folder();
std::vector<std::filesystem::path> _blocked();

}  // namespace settings
