// Linux stand-in for Windows PowerShell 5. The program starts PowerShell
// only with fixed scripts: `-NoProfile`, a mode flag, `-Command` and the
// script text. This stand-in recognises exactly those scripts (the text is
// compared byte for byte) and does the same job by Linux means; any other
// call fails with a clear message and exit status 1, so a changed script
// cannot pass unnoticed.
//
// For tests: ZLBR_STANDIN_TK_EVAL, when set, is Tcl code evaluated before a
// dialog opens (for example `after 300 {set ::tk::Priv(selectFilePath) ""}`
// closes the folder dialog as a cancel would).
#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "standins/powershell/secret.h"
#include "standins/powershell/shortcut.h"

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "powershell (stand-in): %s\n", why.c_str());
  return 1;
}

// Tk's directory chooser in place of the folder-browser dialog. Prints the
// chosen folder in UTF-8; prints nothing when the dialog is cancelled.
int pick_folder(const char* argv0) {
  Tcl_FindExecutable(argv0);
  Tcl_Interp* interp = Tcl_CreateInterp();
  if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK)
    return fail(std::string("cannot start Tk: ") + Tcl_GetStringResult(interp));
  Tcl_Eval(interp, "wm withdraw .");
  if (const char* hook = std::getenv("ZLBR_STANDIN_TK_EVAL")) {
    if (Tcl_Eval(interp, hook) != TCL_OK) return fail(std::string("test hook: ") + Tcl_GetStringResult(interp));
  }
  Tcl_Obj* cmd[] = {
      Tcl_NewStringObj("tk_chooseDirectory", -1),
      Tcl_NewStringObj("-title", -1),
      Tcl_NewStringObj("한글 작업 결과를 저장할 폴더를 고르세요", -1),
      Tcl_NewStringObj("-mustexist", -1),
      Tcl_NewStringObj("0", -1),
  };
  for (Tcl_Obj* o : cmd) Tcl_IncrRefCount(o);
  int rc = Tcl_EvalObjv(interp, 5, cmd, TCL_EVAL_GLOBAL);
  for (Tcl_Obj* o : cmd) Tcl_DecrRefCount(o);
  if (rc != TCL_OK) return fail(std::string("folder dialog: ") + Tcl_GetStringResult(interp));
  std::string chosen = Tcl_GetStringResult(interp);
  if (!chosen.empty()) std::printf("%s\n", chosen.c_str());
  std::fflush(stdout);
  Tcl_DeleteInterp(interp);
  return 0;
}

struct Script {
  std::string_view mode;  // "-STA" for a dialog, else "-NonInteractive"
  std::string_view text;
  int (*run)(const char* argv0);
};

// The scripts the program sends, exactly as it sends them.
const Script SCRIPTS[] = {
    {"-STA",
     "Add-Type -AssemblyName System.Windows.Forms;$d=New-Object System.Windows.Forms.FolderBrowserDialog;"
     "$d.Description='한글 작업 결과를 저장할 폴더를 고르세요';$d.ShowNewFolderButton=$true;"
     "if($d.ShowDialog() -eq 'OK'){[Console]::OutputEncoding=[Text.Encoding]::UTF8;Write-Output $d.SelectedPath}",
     pick_folder},
    {"-NonInteractive",
     "$s=Get-Content -LiteralPath $env:ZLBR_SECRET_FILE | ConvertTo-SecureString;"
     "[Runtime.InteropServices.Marshal]::PtrToStringUni("
     "[Runtime.InteropServices.Marshal]::SecureStringToBSTR($s))",
     standin::read_secret_file},
    {"-NonInteractive",
     "$v=(Get-Clipboard -Raw); if(-not $v -or $v.Trim().Length -lt 2){ exit 3 };"
     "New-Item -ItemType Directory -Force (Split-Path $env:OC_OUT) | Out-Null;"
     "$v.Trim() | ConvertTo-SecureString -AsPlainText -Force | ConvertFrom-SecureString | "
     "Set-Content -LiteralPath $env:OC_OUT;Set-Clipboard -Value ' '",
     standin::save_secret_from_clipboard},
    {"-NonInteractive",
     "$w=New-Object -ComObject WScript.Shell;foreach($d in @([Environment]::GetFolderPath('Desktop'),"
     "[Environment]::GetFolderPath('Programs'))){$s=$w.CreateShortcut((Join-Path $d ($env:ZLBR_SC_NAME+'.lnk')));"
     "$s.TargetPath=$env:ZLBR_SC_TARGET;$s.WorkingDirectory=(Split-Path $env:ZLBR_SC_TARGET);$s.Save()}",
     standin::make_shortcuts},
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> a(argv + 1, argv + argc);
  if (a.size() != 4 || a[0] != "-NoProfile" || a[2] != "-Command")
    return fail("unexpected arguments (expected -NoProfile <mode> -Command <script>)");
  for (const Script& s : SCRIPTS) {
    if (a[3] != s.text) continue;
    if (a[1] != s.mode) return fail("script started with " + std::string(a[1]) + ", expected " + std::string(s.mode));
    return s.run(argv[0]);
  }
  return fail("unknown script: " + std::string(a[3]));
}
