#include "io/filerec.h"

FileRecord frec;

std::string result_name(const std::string& arg, const char* ext) {
    std::string name = arg;
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ext;
}
