// The command interpreter named by COMSPEC (C:\COMMAND.COM): "/C" command
// lines with program search, ">", ">>" and "<" redirection, batch files and a
// few internal commands. Our DOS programs are the kit's host executables
// carrying DOS names; they run as child processes (child_process.cpp).
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "virtualpc/dos/dos_state.h"

namespace vpc {
namespace {

// Runs DOS command lines and batch files. DosExec either starts a program directly or, for the
// command interpreter, hands the line to Dos::RunCommandLine, which makes a new Interpreter.
// RunLine splits off the redirections, puts them into the shared Dos state while Run works and
// restores the former ones afterwards. Run tries internal commands, then FindProgram; a batch file
// leads back into RunLine one level deeper, while a program goes to RunChild. Echo and last exit
// code live as long as the Interpreter, but drive and directory changes are made in the Dos
// object.
constexpr int kNotFoundExit = 1;
constexpr int kMaxBatchDepth = 16;

struct Redirection {
  std::string output;  // empty: none
  bool append = false;
  std::string input;
};

struct ParsedCommand {
  std::string program;  // first word
  std::string tail;     // the rest as DOS passes it, leading blank included
  Redirection redirection;
};

// Strips blanks and tabs only; a text made of nothing else gives an empty string.
std::string Trim(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

// Takes the redirections out of a command line.
ParsedCommand ParseCommand(std::string_view line) {
  // Redirections may stand anywhere: "SORT <IN.TXT /R" leaves "SORT  /R", so the program is SORT
  // and the tail "  /R". There is no quoting, so a '>' inside quotes redirects too. When one
  // direction is given twice the last one counts.
  ParsedCommand parsed;
  std::string rest;
  for (std::size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c != '>' && c != '<') {
      rest += c;
      ++i;
      continue;
    }
    bool append = c == '>' && i + 1 < line.size() && line[i + 1] == '>';
    i += append ? 2 : 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // The name ends at a blank or at the next redirection sign, so "<A>B" reads A and writes B. An
    // empty name means no redirection.
    std::string name;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '>' && line[i] != '<')
      name += line[i++];
    if (c == '<') {
      parsed.redirection.input = name;
    } else {
      parsed.redirection.output = name;
      parsed.redirection.append = append;
    }
  }
  rest = Trim(rest);
  std::size_t end = rest.find_first_of(" \t");
  parsed.program = rest.substr(0, end);
  if (end != std::string::npos) parsed.tail = rest.substr(end);
  // "ECHO.", "CD\" and "CD.." carry their argument without a blank.
  for (std::string_view word : {"ECHO", "CD", "CHDIR"}) {
    // "CD.." becomes program CD with tail "..", and "ECHO.Hi there" becomes ECHO with tail ".Hi
    // there". The character after the word must be a dot or a slash, so a name such as CDPLAY
    // stays whole.
    std::string upper = UpperDos(parsed.program);
    if (upper.size() > word.size() && upper.compare(0, word.size(), word) == 0 &&
        std::string_view(".\\/").find(upper[word.size()]) != std::string_view::npos) {
      parsed.tail = parsed.program.substr(word.size()) + parsed.tail;
      parsed.program = std::string(word);
    }
  }
  return parsed;
}

// Runs of blanks give no empty words. Quotes have no meaning here and stay part of their word.
std::vector<std::string> SplitWords(std::string_view tail) {
  std::vector<std::string> words;
  std::string word;
  for (char c : tail) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool HasExtension(std::string_view name) {
  // Only the part after the last separator counts: "..\TOOL" has no extension although it contains
  // dots.
  std::size_t cut = name.find_last_of("\\/:");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  return last.find('.') != std::string_view::npos;
}

struct FoundProgram {
  std::string dosPath;
  std::filesystem::path host;
  bool batch = false;
};

// Program search as COMMAND.COM does it: a name with a path is taken as
// given, else the current directory and then each folder of PATH; without
// an extension .COM, .EXE and .BAT are tried in that order.
std::optional<FoundProgram> FindProgram(Dos& dos, const std::string& name) {
  std::vector<std::string> folders;
  if (name.find_first_of("\\/:") != std::string::npos) {
    // An empty folder leaves the name as given, since no backslash is put before it below.
    folders.push_back("");
  } else {
    folders.push_back(dos.CurrentDirectory());
    std::string path = dos.GetEnv("PATH");
    // Empty entries, as in "C:\DOS;;C:\BIN", are skipped. At the last entry end is the length of
    // PATH, so start passes it and the loop stops.
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t end = path.find(';', start);
      if (end == std::string::npos) end = path.size();
      if (std::string folder = Trim(path.substr(start, end - start)); !folder.empty())
        folders.push_back(folder);
      start = end + 1;
    }
  }
  std::vector<std::string> names;
  if (HasExtension(name))
    names.push_back(name);
  else
    for (const char* extension : {".COM", ".EXE", ".BAT"}) names.push_back(name + extension);

  // Folders are the outer loop: a .BAT in the current directory is found before a .COM in a PATH
  // folder.
  for (const std::string& folder : folders) {
    for (const std::string& candidate : names) {
      std::string path = folder;
      // A root such as "C:\" already ends in a backslash and must not get a second one.
      if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
      path += candidate;
      ResolvedPath resolved = ResolveDosPath(dos.state(), path);
      if (resolved.error != kDosOk || !resolved.exists || resolved.entry.directory) continue;
      // The extension comes from the entry found, not from the name typed, so an explicit
      // extension passes the same test.
      std::string_view dosName = resolved.entry.dosName;
      std::size_t dot = dosName.rfind('.');
      std::string_view extension = dot == std::string_view::npos ? "" : dosName.substr(dot);
      // Only programs and batch files run; "NOTES.TXT" is no command.
      if (extension != ".COM" && extension != ".EXE" && extension != ".BAT") continue;
      return FoundProgram{DosPathText(resolved.drive, resolved.dosParts), resolved.host,
                          extension == ".BAT"};
    }
  }
  return std::nullopt;
}

void WriteError(std::string_view text) { DosWrite(DosStdErr(), text); }

// Runs a program of the kit as a DOS program; the exit code, or nothing
// when it could not be started. Any other host file, wherever a DOS path
// leads (a profile's drive, the user's folder), is no program of this PC,
// and a batch file is none that EXEC loads.
std::optional<int> RunChild(Dos& dos, const FoundProgram& program, std::string_view tail) {
  if (program.batch || !dos.IsKitProgram(program.host)) return std::nullopt;
  return RunChildProgram(dos, program.host, program.dosPath, SplitWords(tail));
}

class Interpreter {
 public:
  explicit Interpreter(Dos& dos) : dos_(dos) {}

  // Depth is 0 for the line given to RunCommandLine and one more for each batch around it; only
  // batch lines are echoed. Blank lines and labels leave the last exit code alone.
  int RunLine(std::string_view text, int depth) {
    std::string line = Trim(text);
    bool quiet = !line.empty() && line.front() == '@';
    if (quiet) line = Trim(line.substr(1));
    if (line.empty() || line.front() == ':') return lastCode_;
    if (depth > 0 && echo_ && !quiet)
      DosWrite(DosStdOut(), "\n" + dos_.CurrentDirectory() + ">" + line + "\n");
    ParsedCommand command = ParseCommand(line);

    // Both files are opened before the command runs. If either fails the command is not run, and
    // an output file already open is closed again.
    DosFile* output = nullptr;
    DosFile* input = nullptr;
    if (!command.redirection.output.empty()) {
      int error = 0;
      output =
          DosOpen(command.redirection.output,
                  command.redirection.append ? DosOpenMode::kAppendText : DosOpenMode::kWriteBinary,
                  &error);
      if (output == nullptr) {
        WriteError("File creation error\n");
        return lastCode_ = kNotFoundExit;
      }
    }
    if (!command.redirection.input.empty()) {
      input = DosOpen(command.redirection.input, DosOpenMode::kReadBinary);
      if (input == nullptr) {
        if (output) DosClose(output);
        WriteError("File not found\n");
        return lastCode_ = kNotFoundExit;
      }
    }
    Dos::State& state = dos_.state();
    // Redirections nest: with "BUILD >LOG" the whole batch writes to LOG, a line in it with ">X"
    // writes to X, and the next line writes to LOG again.
    DosFile* savedOutput = state.outputRedirect;
    DosFile* savedInput = state.inputRedirect;
    if (output) state.outputRedirect = output;
    if (input) state.inputRedirect = input;
    int code = Run(command, depth);
    // Restored before the files are closed, so that the state never points to a closed file.
    state.outputRedirect = savedOutput;
    state.inputRedirect = savedInput;
    if (input) DosClose(input);
    if (output) DosClose(output);
    return lastCode_ = code;
  }

 private:
  int Run(const ParsedCommand& command, int depth) {
    std::string name = UpperDos(command.program);
    std::string argument = Trim(command.tail);
    if (name == "REM") return lastCode_;
    if (name == "ECHO") {
      std::string upper = UpperDos(argument);
      if (upper == "OFF" || upper == "ON") {
        echo_ = upper == "ON";
      } else if (argument.empty() && command.tail.empty()) {
        DosWrite(DosStdOut(), echo_ ? "ECHO is on\n" : "ECHO is off\n");
      } else {
        // "ECHO." prints an empty line; otherwise the text after one blank.
        std::string text = command.tail.substr(1);
        DosWrite(DosStdOut(), text + "\n");
      }
      return lastCode_;
    }
    if (name == "CD" || name == "CHDIR") {
      if (argument.empty()) {
        DosWrite(DosStdOut(), dos_.CurrentDirectory() + "\n");
      } else if (!ChangeDirectory(argument)) {
        WriteError("Invalid directory\n");
        return 1;
      }
      return 0;
    }
    if (name.size() == 2 && name[1] == ':' && argument.empty()) {
      // Switching drives keeps each drive's own current directory.
      if (!dos_.DriveFolder(name[0]) || !dos_.SetCurrentDirectory(name)) {
        WriteError("Invalid drive specification\n");
        return 1;
      }
      return 0;
    }
    if (name == "CALL") return RunLine(command.tail, depth);

    std::optional<FoundProgram> program = FindProgram(dos_, command.program);
    if (!program) {
      WriteError("Bad command or file name\n");
      return kNotFoundExit;
    }
    if (program->batch) {
      // A batch file is a program too: only the kit's run.
      if (!dos_.IsKitProgram(program->host)) {
        WriteError("Bad command or file name\n");
        return kNotFoundExit;
      }
      return RunBatch(*program, command, depth);
    }
    std::optional<int> code = RunChild(dos_, *program, command.tail);
    if (!code) {
      WriteError("Bad command or file name\n");
      return kNotFoundExit;
    }
    return *code;
  }

  bool ChangeDirectory(const std::string& path) {
    // CD on another drive changes that drive's directory, not the current drive.
    char previousDrive = dos_.state().currentDrive;
    bool changed = dos_.SetCurrentDirectory(path);
    if (changed && path.size() >= 2 && path[1] == ':') {
      // From C:, "CD D:\GAMES" first moves to D:, then "C:" moves back to C: in the directory it
      // had. A failed change skips this step.
      std::string back{previousDrive, ':'};
      dos_.SetCurrentDirectory(back);
    }
    return changed;
  }

  // One command a line; %0 to %9 are the batch name and its parameters,
  // %NAME% an environment variable and %% a percent sign.
  int RunBatch(const FoundProgram& program, const ParsedCommand& command, int depth) {
    // Batches started at depths 0 to 15 run and the next one is refused; otherwise a batch that
    // calls itself would recurse until the stack is exhausted.
    if (depth >= kMaxBatchDepth) {
      WriteError("Batch nesting too deep\n");
      return 1;
    }
    DosFile* file = DosOpen(program.dosPath, DosOpenMode::kReadText);
    if (file == nullptr) {
      WriteError("Batch file missing\n");
      return 1;
    }
    // The whole file is read and closed first, so it is not held open while its commands run.
    std::vector<std::string> lines;
    for (std::string line; DosReadLine(file, line, 1024);) lines.push_back(line);
    DosClose(file);

    // %0 is the name as typed, not the path where the batch was found.
    std::vector<std::string> parameters{command.program};
    for (std::string& word : SplitWords(command.tail)) parameters.push_back(std::move(word));
    int code = 0;
    // Each line is expanded just before it runs, so it sees variables as the lines before left
    // them. A failing line does not stop the batch; the last line's code is the result, and 0 if
    // there are no lines.
    for (const std::string& line : lines) code = RunLine(Expand(line, parameters), depth + 1);
    return code;
  }

  // Digits are tested before names and take one character: "%10" is parameter 1 followed by 0.
  // With one parameter A, "COPY %1 %2" becomes "COPY A ". Inserted text is not expanded again, but
  // RunLine parses it afterwards, so a '>' in it redirects.
  std::string Expand(const std::string& line, const std::vector<std::string>& parameters) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '%' || i + 1 >= line.size()) {
        out += line[i];
        continue;
      }
      char next = line[i + 1];
      if (next == '%') {
        out += '%';
        ++i;
      } else if (next >= '0' && next <= '9') {
        std::size_t index = static_cast<std::size_t>(next - '0');
        if (index < parameters.size()) out += parameters[index];
        ++i;
      } else if (std::size_t end = line.find('%', i + 1); end != std::string::npos) {
        out += dos_.GetEnv(line.substr(i + 1, end - i - 1));
        i = end;
      } else {
        // A '%' without a partner stays in the text.
        out += line[i];
      }
    }
    return out;
  }

  Dos& dos_;
  bool echo_ = true;
  int lastCode_ = 0;
};

// COMMAND.COM or COMMAND matches in whatever folder it is given, without looking for a file;
// COMSPEC must match as a whole, ignoring case.
bool IsInterpreter(const Dos& dos, std::string_view program) {
  std::string upper = UpperDos(program);
  std::size_t cut = upper.find_last_of("\\/:");
  std::string last = cut == std::string::npos ? upper : upper.substr(cut + 1);
  return last == "COMMAND.COM" || last == "COMMAND" || upper == UpperDos(dos.GetEnv("COMSPEC"));
}

}  // namespace

int Dos::RunCommandLine(std::string_view commandLine) {
  // A new Interpreter for each call: echo starts on and the last exit code at 0.
  Interpreter interpreter(*this);
  return interpreter.RunLine(commandLine, 0);
}

}  // namespace vpc

int DosExec(std::string_view program, std::string_view commandLine, int* exitCode) {
  vpc::Dos& dos = vpc::CurrentDos();
  vpc::Machine& machine = vpc::Machine::Current();
  machine.trace().Note(machine.clock().Now(),
                       "exec " + std::string(program) + " " + std::string(commandLine));
  if (exitCode) *exitCode = 0;
  if (program.empty()) return kDosFileNotFound;
  int code = 0;
  if (vpc::IsInterpreter(dos, program)) {
    std::string line = vpc::Trim(commandLine);
    if (line.size() >= 2 && line[0] == '/' && (line[1] == 'C' || line[1] == 'c'))
      line = line.substr(2);
    code = dos.RunCommandLine(line);
  } else {
    vpc::ResolvedPath resolved = vpc::ResolveDosPath(dos.state(), program);
    if (resolved.error != kDosOk) return resolved.error;
    if (!resolved.exists || resolved.entry.directory) return kDosFileNotFound;
    std::optional<int> ran =
        vpc::RunChild(dos,
                      {vpc::DosPathText(resolved.drive, resolved.dosParts), resolved.host,
                       vpc::UpperDos(resolved.entry.dosName).ends_with(".BAT")},
                      commandLine);
    if (!ran) return kDosFileNotFound;
    code = *ran;
  }
  if (exitCode) *exitCode = code;
  return kDosOk;
}
