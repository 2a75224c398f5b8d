#include "zelbrin/forms.h"

#include <cstdlib>

#include "zelbrin/lawapi.h"
#include "zelbrin/osdeps.h"

namespace forms {

std::filesystem::path ROOT;
std::filesystem::path CATALOG;

void init() {
  lawapi::init();
  const char* dir = std::getenv("ZLBR_FORMS_DIR");
  if (dir && *dir)
    ROOT = dir;
  else
    ROOT = osdeps::exe_path().parent_path() / "서식함";
  CATALOG = ROOT / "catalog.json";
}

}  // namespace forms
