// The program a tag action starts in the display tests: it writes the number of its arguments
// and each argument on a line of its own to "<its own file>.args", through a temporary file so
// that a reader never sees half of it.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string target = std::string(argv[0]) + ".args", temp = target + ".part";
    FILE* out = std::fopen(temp.c_str(), "w");
    if (!out) return 1;
    std::fprintf(out, "%d\n", argc - 1);
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    return std::rename(temp.c_str(), target.c_str()) == 0 ? 0 : 1;
}
