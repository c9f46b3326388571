// Writes the object library's description (interfaces, members, dispatch numbers, classes and
// their ProgIDs) as JSON, from the member tables the program itself dispatches by.
#include "automation/TypeLibrary.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_type_description OUTPUT.json\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << tarvik::automation::TypeDescriptionJson();
    out.close();
    if (!out) {
        std::cerr << "write_type_description: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
