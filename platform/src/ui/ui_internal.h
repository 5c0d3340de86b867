// Private helpers shared by the application, message box, modal runner and
// help units of the platform library. Not installed, not exported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QDialog;

namespace qvn::ui {

// One JSON object written as a single line, keys in the order given.
class JsonLine {
 public:
  JsonLine& str(std::string_view key, std::string_view utf8);
  JsonLine& num(std::string_view key, int64_t value);
  JsonLine& boolean(std::string_view key, bool value);
  JsonLine& strList(std::string_view key, const std::vector<std::string>& utf8);
  // The finished line, with its line feed.
  std::string line() const { return text_ + "}\n"; }

 private:
  void key(std::string_view key);
  std::string text_ = "{";
};

// Appends one line to the file named by an environment variable (nothing when
// it is unset or empty) with one write on an O_APPEND descriptor, so that
// several processes can log into the same file. Failures go to stderr.
void AppendLineToEnvFile(const char* envName, const std::string& line);

// A list named by an environment variable (a reply list, a script file) is
// consumed one item per use by the whole process. Returns the variable's value
// and the number of the item to use now, counting from 0; a new value of the
// variable starts again at 0. nullopt when the variable is unset or empty.
struct EnvListItem {
  std::string value;
  size_t index;
};
std::optional<EnvListItem> TakeEnvListItem(const char* envName);

// True when the environment variable is set and not empty.
bool EnvSet(const char* envName);

// CP932 bytes to UTF-8 (undecodable bytes become U+FFFD).
std::string FromSjis(std::string_view sjis);

// Runs a real modal loop (QDialog::exec) the way RunModal does once no hook or
// script answered; used by the message box for its real box.
int ExecModalLoop(QDialog& dialog);

}  // namespace qvn::ui
