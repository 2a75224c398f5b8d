// The local forms library: downloaded forms filed by category and law, with
// its catalog.
#pragma once
#include <filesystem>

namespace forms {

// The library folder: ZLBR_FORMS_DIR when set and not empty, else the folder
// 서식함 beside the program. Not resolved and not created here.
extern std::filesystem::path ROOT;
extern std::filesystem::path CATALOG;  // ROOT/catalog.json

// Loading the module: loads lawapi, then computes ROOT and CATALOG. Reads
// no file and does not touch the network.
void init();

}  // namespace forms
