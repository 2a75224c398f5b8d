// Tcl/Tk is opened when the window (or a dialog) is first used, not linked:
// Tk pulls in X11, fontconfig and freetype, which the server and the
// command-line tasks never need. Stand-ins for the functions this program
// calls (see lib/base/dynlib.h).
#include <tcl.h>
#include <tk.h>

#include "lib/base/dynlib.h"

namespace {
// libtk names libtcl as a dependency, so both come in with the first call.
zl::dl::Library& libtk() {
  static zl::dl::Library lib("libtk8.6.so");
  return lib;
}
zl::dl::Library& libtcl() {
  static zl::dl::Library lib("libtcl8.6.so");
  return lib;
}
}  // namespace

// Names are parenthesised where tcl.h also defines a macro of the same name.
ZL_DL_STANDIN void(Tcl_FindExecutable)(const char* argv0) {
  ZL_DL_REAL(libtcl(), Tcl_FindExecutable)(argv0);
}
ZL_DL_STANDIN Tcl_Interp* Tcl_CreateInterp() { return ZL_DL_REAL(libtcl(), Tcl_CreateInterp)(); }
ZL_DL_STANDIN void Tcl_DeleteInterp(Tcl_Interp* interp) { ZL_DL_REAL(libtcl(), Tcl_DeleteInterp)(interp); }
ZL_DL_STANDIN int Tcl_InterpDeleted(Tcl_Interp* interp) {
  return ZL_DL_REAL(libtcl(), Tcl_InterpDeleted)(interp);
}
ZL_DL_STANDIN int(Tcl_Init)(Tcl_Interp* interp) { return ZL_DL_REAL(libtcl(), Tcl_Init)(interp); }
// tcl.h turns Tcl_SetVar into this.
ZL_DL_STANDIN CONST84_RETURN char* Tcl_SetVar2(Tcl_Interp* interp, const char* name1, const char* name2,
                                               const char* value, int flags) {
  return ZL_DL_REAL(libtcl(), Tcl_SetVar2)(interp, name1, name2, value, flags);
}
ZL_DL_STANDIN CONST84_RETURN char* Tcl_GetStringResult(Tcl_Interp* interp) {
  return ZL_DL_REAL(libtcl(), Tcl_GetStringResult)(interp);
}
ZL_DL_STANDIN Tcl_Obj*(Tcl_NewStringObj)(const char* bytes, int length) {
  return ZL_DL_REAL(libtcl(), Tcl_NewStringObj)(bytes, length);
}
ZL_DL_STANDIN void TclFreeObj(Tcl_Obj* obj) { ZL_DL_REAL(libtcl(), TclFreeObj)(obj); }
ZL_DL_STANDIN int Tcl_EvalObjv(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], int flags) {
  return ZL_DL_REAL(libtcl(), Tcl_EvalObjv)(interp, objc, objv, flags);
}
ZL_DL_STANDIN int Tcl_DoOneEvent(int flags) { return ZL_DL_REAL(libtcl(), Tcl_DoOneEvent)(flags); }
ZL_DL_STANDIN int Tcl_DeleteCommand(Tcl_Interp* interp, const char* name) {
  return ZL_DL_REAL(libtcl(), Tcl_DeleteCommand)(interp, name);
}
ZL_DL_STANDIN Tcl_Command Tcl_CreateObjCommand(Tcl_Interp* interp, const char* name, Tcl_ObjCmdProc* proc,
                                               ClientData data, Tcl_CmdDeleteProc* del) {
  return ZL_DL_REAL(libtcl(), Tcl_CreateObjCommand)(interp, name, proc, data, del);
}
ZL_DL_STANDIN int Tk_Init(Tcl_Interp* interp) { return ZL_DL_REAL(libtk(), Tk_Init)(interp); }
ZL_DL_STANDIN void Tk_MainLoop() { ZL_DL_REAL(libtk(), Tk_MainLoop)(); }
ZL_DL_STANDIN Tk_RestrictProc* Tk_RestrictEvents(Tk_RestrictProc* proc, ClientData arg, ClientData* prev) {
  return ZL_DL_REAL(libtk(), Tk_RestrictEvents)(proc, arg, prev);
}
