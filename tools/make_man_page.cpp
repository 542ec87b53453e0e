// Writes the manual page vellumar.6 from the program's own --help text, so
// that the two never say different things. The help text's layout maps onto
// the page: the usage line is the synopsis, the first paragraph the
// description, a line ending in ":" a subsection, an indented "--option"
// line with the lines indented under it an entry of a list, any other
// paragraph plain text.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/options.h"

namespace {

// Text for roff: backslashes and hyphens escaped, and a line that would
// start with a control character made safe.
std::string Roff(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
    std::string safe = "\\&";
    safe += out;
    return safe;
  }
  return out;
}

std::string Trim(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_man_page VERSION DATA_DIR OUT.6\n");
    return 2;
  }
  std::vector<std::string> lines;
  {
    std::istringstream in(host::HelpText());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  std::ostringstream page;
  page << ".TH VELLUMAR 6 \"\" \"vellumar " << argv[1] << "\" \"Games\"\n"
       << ".SH NAME\nvellumar \\- a 1999 PC intro and its NFO viewer on an emulated PC\n";
  std::size_t i = 0;
  const std::string usage = "Usage: ";
  if (!lines.empty() && lines[0].rfind(usage, 0) == 0) {
    const std::string synopsis = lines[0].substr(usage.size());
    const auto space = synopsis.find(' ');
    page << ".SH SYNOPSIS\n.B " << Roff(synopsis.substr(0, space)) << "\n"
         << Roff(space == std::string::npos ? "" : synopsis.substr(space + 1)) << "\n";
    i = 1;
  }
  page << ".SH DESCRIPTION\n";
  bool inList = false;
  bool paragraphOpen = false;
  for (; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const std::string t = Trim(l);
    if (t.empty()) {
      paragraphOpen = false;
      continue;
    }
    if (l.rfind("  --", 0) == 0) {
      // "  --name ARG      text": the term, then its text and the lines
      // indented under it.
      const auto gap = t.find("  ");
      const std::string term = t.substr(0, gap);
      std::string text = gap == std::string::npos ? "" : Trim(t.substr(gap));
      while (i + 1 < lines.size() && lines[i + 1].rfind("      ", 0) == 0) {
        text += ' ';
        text += Trim(lines[++i]);
      }
      const auto space = term.find(' ');
      // The tag is one line: the name in bold, its argument in italics.
      if (space == std::string::npos)
        page << ".TP\n.B " << Roff(term) << "\n";
      else
        page << ".TP\n.BI \"" << Roff(term.substr(0, space + 1)) << "\" \""
             << Roff(term.substr(space + 1)) << "\"\n";
      page << Roff(text) << "\n";
      inList = true;
      paragraphOpen = false;
      continue;
    }
    if (t.back() == ':' && l[0] != ' ') {
      const std::string title = t.substr(0, t.size() - 1);
      page << ".SS " << Roff(title) << "\n";
      inList = false;
      paragraphOpen = false;
      continue;
    }
    if (!paragraphOpen) {
      page << (inList ? ".PP\n" : (l[0] == ' ' ? ".IP\n" : ".PP\n"));
      inList = false;
      paragraphOpen = true;
    }
    page << Roff(t) << "\n";
  }
  page << ".SH FILES\n.TP\n.I vellumar.nfo\n"
       << "The file the viewer shows, looked for in the current directory without regard to "
          "case.\n"
       << ".TP\n.I " << Roff(std::string(argv[2]) + "/vellumar.nfo") << "\n"
       << "A sample NFO to try the viewer with: copy it to the current directory.\n";
  std::ofstream out(argv[3]);
  out << page.str();
  if (!out.flush()) {
    std::fprintf(stderr, "make_man_page: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
