// Writes the program's icon files for installation: vellumar.svg and
// vellumar-SIZE.png at the sizes desktops look for, into the given folder.
#include <cstdio>
#include <fstream>
#include <string>

#include "host/capture/image_file.h"
#include "host/window/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icons OUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const std::string path = dir + "/vellumar-" + std::to_string(size) + ".png";
    std::string error;
    if (!host::WriteRgbaPng(path, size, size, host::AppIconRgba(size).data(), error)) {
      std::fprintf(stderr, "make_icons: %s\n", error.c_str());
      return 1;
    }
  }
  std::ofstream svg(dir + "/vellumar.svg");
  svg << host::AppIconSvg();
  if (!svg.flush()) {
    std::fprintf(stderr, "make_icons: cannot write %s/vellumar.svg\n", dir.c_str());
    return 1;
  }
  return 0;
}
