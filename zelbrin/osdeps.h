// Operating-system services the rest of the program leans on: the
// application-data folder, the blocked system folders, the folder picker's
// child process, the PowerShell path and the protected key file.
//
// On Linux, POWERSHELL is our stand-in program APP/standins/powershell, which
// recognises exactly the scripts below and does their work by Linux means.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace osdeps {

// The path of Windows PowerShell 5 (on Linux: our stand-in). Set by init().
extern std::string POWERSHELL;

// Shows the folder-browser dialog; prints the chosen folder in UTF-8.
inline constexpr std::string_view PICK_FOLDER_SCRIPT =
    "Add-Type -AssemblyName System.Windows.Forms;$d=New-Object System.Windows.Forms.FolderBrowserDialog;"
    "$d.Description='한글 작업 결과를 저장할 폴더를 고르세요';$d.ShowNewFolderButton=$true;"
    "if($d.ShowDialog() -eq 'OK'){[Console]::OutputEncoding=[Text.Encoding]::UTF8;Write-Output $d.SelectedPath}";

// Network and device path texts: two leading slashes or backslashes in any
// mix (\\server, //server, \/server, /\server) and the \\?\ and \\.\ forms.
inline constexpr std::string_view NET_PATH_PATTERN = R"(^\s*([\\/]{2}|\\\\[?.]\\))";
bool is_network_path(std::string_view text);

// Computes the module's constants; the entry calls it once at start.
void init();

// The running executable's own file, absolute with links followed.
std::filesystem::path exe_path();
// APPDATA/zelbrin; on Linux with APPDATA unset or empty, $XDG_CONFIG_HOME
// (or ~/.config)/zelbrin. Not created here.
std::filesystem::path app_data_dir();
// Folders no work folder may lie in, from the environment at each call.
std::vector<std::filesystem::path> blocked_dirs();
// The argument vector of the folder-picker child.
std::vector<std::string> pick_folder_cmd();

// Is anything stored at the key file's path (content not read).
bool has_secret(const std::string& file_path, const std::string& mac_service);
enum class SaveResult { Stored, Failed, Empty };
// Protects the clipboard's text into the key file and blanks the clipboard.
// Throws zl::TimeoutError (30 s) and zl::OSError (cannot start PowerShell).
SaveResult save_secret_from_clipboard(const std::string& file_path, const std::string& mac_service);

}  // namespace osdeps
