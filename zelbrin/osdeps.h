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

// The running executable's own file, absolute with links followed, as found
// at the first call.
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

// The stored law-API key, white space trimmed (empty when PowerShell printed
// nothing). Throws zl::TimeoutError (20 s), zl::ProcessError (non-zero
// status) and zl::OSError (cannot start PowerShell).
std::string read_secret(const std::string& file_path, const std::string& mac_service);

// The key-file scripts, exactly as PowerShell is given them; the file path
// reaches them only through ZLBR_SECRET_FILE and OC_OUT.
inline constexpr std::string_view READ_SECRET_SCRIPT =
    "$s=Get-Content -LiteralPath $env:ZLBR_SECRET_FILE | ConvertTo-SecureString;"
    "[Runtime.InteropServices.Marshal]::PtrToStringUni("
    "[Runtime.InteropServices.Marshal]::SecureStringToBSTR($s))";
inline constexpr std::string_view SAVE_SECRET_SCRIPT =
    "$v=(Get-Clipboard -Raw); if(-not $v -or $v.Trim().Length -lt 2){ exit 3 };"
    "New-Item -ItemType Directory -Force (Split-Path $env:OC_OUT) | Out-Null;"
    "$v.Trim() | ConvertTo-SecureString -AsPlainText -Force | ConvertFrom-SecureString | "
    "Set-Content -LiteralPath $env:OC_OUT;Set-Clipboard -Value ' '";
inline constexpr double READ_SECRET_TIMEOUT_S = 20;
inline constexpr double SAVE_SECRET_TIMEOUT_S = 30;

}  // namespace osdeps

namespace osdeps {

// Page preview: headless Edge loads the local HTML page `html_path` (an
// absolute path, handed over as a file URI) in a window 900 pixels wide
// and `height` high and saves a screenshot at `png_path`. `svg_path` is not
// read here. Returns when Edge has ended, whatever its status; a missing
// PNG is the caller's sign of failure. Throws zl::ValueError for a relative
// `html_path`, zl::OSError when Edge cannot be started, zl::TimeoutError
// after 60 seconds.
void svg_to_png(const std::string& svg_path, const std::string& html_path, const std::string& png_path,
                long long height);
// Edge's location: on Windows under ProgramFiles(x86); on Linux our
// stand-in beside the executable, which runs Chromium.
std::string edge_path();
// "file:///" and the path with forward slashes, every byte but letters,
// digits, "_", ".", "-", "~" and "/" percent-encoded (a drive's colon kept).
std::string file_uri(const std::string& absolute_path);
// The argument vector svg_to_png starts.
std::vector<std::string> preview_cmd(const std::string& html_path, const std::string& png_path, long long height);
inline constexpr double PREVIEW_TIMEOUT_S = 60;

}  // namespace osdeps
