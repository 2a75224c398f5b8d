// Operating-system services the rest of the program leans on: the
// application-data folder, the blocked system folders, the folder picker's
// child process, the PowerShell path and the protected key file.
//
// On Windows, POWERSHELL is Windows PowerShell 5 under SystemRoot. On Linux
// it is our stand-in program APP/standins/powershell, which recognises
// exactly the scripts below and does their work by Linux means.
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
// The variables that name them, each with the folder for an unset one
// (platform file).
std::vector<std::pair<std::string, std::string>> blocked_vars();
// The argument vector of the folder-picker child.
std::vector<std::string> pick_folder_cmd();

// Is anything stored at the key file's path (content not read).
bool has_secret(const std::string& file_path, const std::string& mac_service);
enum class SaveResult { Stored, Failed, Empty };
// Protects the clipboard's text into the key file and blanks the clipboard.
// Stored only when the key file was written by this call and reads back
// (read_secret gives text); a script that ends with status 0 without that
// effect is Failed. Throws zl::TimeoutError (30 s) and zl::OSError (cannot
// start PowerShell).
SaveResult save_secret_from_clipboard(const std::string& file_path, const std::string& mac_service);

// Text a Windows console program wrote in the system's ANSI code page, as
// UTF-8 (on Linux the bytes as they are).
std::string from_ansi(const std::string& bytes);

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

namespace osdeps {

// Claude Desktop and shell services. Windows forms throughout: the Linux
// build runs them through our stand-ins (taskkill, explorer.exe,
// PowerShell) and the desktop's own opener (xdg-open); the platform's parts
// are in osdeps/platform_posix.cpp and osdeps/platform_win.cpp.
inline constexpr bool IS_WIN = true;
inline constexpr bool IS_MAC = false;
// The package family name of the Store edition of Claude Desktop.
inline constexpr std::string_view CLAUDE_STORE = "Claude_pzs8sxrjxfjjc";
// The Store edition's start request, handed to explorer.exe.
inline constexpr std::string_view CLAUDE_STORE_START = "shell:AppsFolder\\Claude_pzs8sxrjxfjjc!Claude";
inline constexpr double TASKKILL_TIMEOUT_S = 30;
inline constexpr double SHORTCUT_TIMEOUT_S = 30;
inline constexpr double RESTART_PAUSE_S = 2;

// taskkill and explorer.exe, which Windows finds by name; on Linux our
// stand-ins beside the executable. Set by init(); tests may point them
// elsewhere.
extern std::string TASKKILL;
extern std::string EXPLORER;

// Makes a shortcut `ZLBR_SC_NAME`.lnk to `ZLBR_SC_TARGET` on the Desktop and
// in the Start menu's Programs folder.
inline constexpr std::string_view SHORTCUT_SCRIPT =
    "$w=New-Object -ComObject WScript.Shell;foreach($d in @([Environment]::GetFolderPath('Desktop'),"
    "[Environment]::GetFolderPath('Programs'))){$s=$w.CreateShortcut((Join-Path $d ($env:ZLBR_SC_NAME+'.lnk')));"
    "$s.TargetPath=$env:ZLBR_SC_TARGET;$s.WorkingDirectory=(Split-Path $env:ZLBR_SC_TARGET);$s.Save()}";

// The program's path as the first element of its command line.
std::string argv0();
// A message for a person when the window cannot be built: on Windows the
// system's own error box, which needs nothing beside the program, waiting
// until it is closed (a program started from the desktop has no console
// for standard error). On Linux nothing: the caller's line on standard
// error is what the console that started the program shows.
void error_box(const std::string& title, const std::string& text);
// LOCALAPPDATA; on Linux with it unset or empty, $XDG_DATA_HOME (or
// ~/.local/share), never a folder relative to the current one.
std::filesystem::path local_app_data();
// Store edition's configuration folder, then the classic one (APPDATA/Claude).
std::vector<std::filesystem::path> claude_config_dirs();
// Any trace of Claude Desktop for this user (a configuration folder suffices).
bool claude_installed();
// The classic install's executable: LOCALAPPDATA/AnthropicClaude/claude.exe.
std::filesystem::path claude_classic_exe();
// taskkill's argument vector: every claude.exe with its children, forced.
std::vector<std::string> taskkill_cmd();
// Runs taskkill_cmd (output dropped, status ignored). Throws
// zl::TimeoutError (30 s) and zl::OSError (cannot start taskkill).
void close_claude();
// close_claude, a 2-second pause, then a new start of Claude Desktop: true
// when the start was handed to the system, false when it could not be.
bool restart_claude();
// The argument vector that starts Claude Desktop: the classic executable
// when it exists, else explorer.exe with the Store start request.
std::vector<std::string> claude_start_cmd();
// The shell's default action on `path` (a folder opens in a file window);
// returns at once. Throws zl::OSError when nothing is at `path` or the
// shell cannot be started.
void open_folder(const std::string& path);
// The web address in the user's default browser; returns at once. Throws
// zl::OSError when the shell refuses.
void open_url(const std::string& url);
// The PowerShell argument vector of make_shortcut.
std::vector<std::string> shortcut_cmd();
// `name`.lnk to `target` on the Desktop and in the Programs folder; the
// script's own failures go unreported. Throws zl::TimeoutError (30 s) and
// zl::OSError (cannot start PowerShell).
void make_shortcut(const std::string& target, const std::string& name);
// The two files make_shortcut makes for `name`, the Desktop's first, then
// the Programs folder's: "<name>.lnk" in the known folders on Windows; on
// Linux the stand-in's desktop entries "<name>.desktop" in the XDG desktop
// folder and the applications menu folder. A folder the system cannot name
// gives an empty path in its place.
std::vector<std::filesystem::path> shortcut_files(const std::string& name);
// Which shortcuts of `name` are there: what the script did, as its exit
// status does not tell (a PowerShell may end well and make nothing).
struct Shortcuts {
  bool desktop = false;  // on the Desktop
  bool menu = false;     // in the Start menu's Programs folder
  bool operator==(const Shortcuts&) const = default;
};
Shortcuts shortcuts_made(const std::string& name);

}  // namespace osdeps
