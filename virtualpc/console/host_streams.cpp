#include "virtualpc/console/host_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "virtualpc/console/console.h"
#include "virtualpc/console/locale_text.h"
#include "virtualpc/core/host_write_fault.h"
#include "virtualpc/core/run_environment.h"
#include "virtualpc/core/signals.h"

namespace vpc {
namespace {

enum class TextForm { kTerminal, kUnix, kDos };

struct StreamState {
  std::FILE* stream = nullptr;
  TextForm form = TextForm::kUnix;
  bool utf8 = true;          // the locale's character set is UTF-8 (else ASCII stand-ins)
  bool heldCr = false;       // a CR at the end of the last write
  bool openingLine = false;  // standard error's first line, while it is blanks only
  std::string opening;
  std::string converted;    // the last write's converted bytes, its buffer reused
  bool readerGone = false;  // a closed pipe: the output ends
  int error = 0;            // the first other write error
  std::string faultPlace;   // a DOS file of the run's own: see host_write_fault.h
};

// stdout, stderr and the odd stream of a test.
std::array<StreamState, 4>& States() {
  static std::array<StreamState, 4> states;
  return states;
}

bool CarriesDosFile(int fd) {
  const char* streams = std::getenv(kDosStreamsVariable);
  return fd >= 0 && streams != nullptr && std::strchr(streams, '0' + fd) != nullptr;
}

StreamState& StateOf(std::FILE* stream) {
  auto& states = States();
  for (StreamState& state : states)
    if (state.stream == stream) return state;
  StreamState* free = &states.back();
  for (StreamState& state : states)
    if (state.stream == nullptr) {
      free = &state;
      break;
    }
  StreamState& state = *free = StreamState{};
  state.stream = stream;
  int fd = ::fileno(stream);
  const bool terminal = fd >= 0 && ::isatty(fd);
  state.utf8 = LocaleIsUtf8();
  if (CarriesDosFile(fd) || (!terminal && DosTextWanted()))
    state.form = TextForm::kDos;
  else if (terminal)
    state.form = TextForm::kTerminal;
  // HMTALVIK opens its error stream with a line of blanks: on a Linux
  // terminal or pipe it would only push its messages down.
  state.openingLine = stream == stderr && state.form != TextForm::kDos;
  if (const char* place = std::getenv(kDosOutputPlaceVariable);
      place && fd == 1 && CarriesDosFile(1))
    state.faultPlace = place;
  return state;
}

void NoteFailure(StreamState& state) {
  int cause = errno != 0 ? errno : EIO;
  std::clearerr(state.stream);
  if (state.readerGone || state.error != 0) return;
  if (cause == EPIPE)
    state.readerGone = true;
  else
    state.error = cause;
  NoteHostWriteFault(state.faultPlace, cause);
}

// Only the run's own thread writes the host streams (helper threads look at
// files and nothing else): without the stream's lock, which a dump of
// thousands of functions would take tens of thousands of times.
void Put(StreamState& state, std::string_view bytes) {
  if (bytes.empty() || state.readerGone || state.error != 0) return;
  errno = 0;
  if (::fwrite_unlocked(bytes.data(), 1, bytes.size(), state.stream) != bytes.size() ||
      ::ferror_unlocked(state.stream))
    NoteFailure(state);
}

// One pass over the bytes: code page 437 to UTF-8, and for a pipe or file
// CR LF to LF (a CR at the end waits for the next write's first byte).
// `plain`: the bytes are known to show as themselves (Cp437PlainLength).
std::string_view Converted(StreamState& state, std::string_view bytes, bool plain = false) {
  std::string& text = state.converted;
  text.clear();
  auto append = [&](std::string_view piece) {
    if (plain)
      text.append(piece);
    else
      AppendCp437ForLocale(text, piece, state.utf8);
  };
  if (state.heldCr) {
    state.heldCr = false;
    if (bytes.empty() || bytes.front() != '\n') text += '\r';
  }
  std::size_t start = 0;
  if (state.form == TextForm::kUnix)
    for (std::size_t i = bytes.find('\r'); i != std::string_view::npos;
         i = bytes.find('\r', i + 1)) {
      if (i + 1 == bytes.size()) {
        state.heldCr = true;
      } else if (bytes[i + 1] != '\n') {
        continue;
      }
      append(bytes.substr(start, i - start));
      start = i + 1;
    }
  if (start < bytes.size()) append(bytes.substr(start));
  return text;
}

// Holds standard error's first bytes while they are blanks: a first line
// of blanks is dropped, anything else goes out as it came.
std::string_view PastOpeningLine(StreamState& state, std::string_view bytes) {
  std::size_t end = bytes.find_first_not_of(" \r");
  if (end == std::string_view::npos) {
    state.opening.append(bytes);
    return {};
  }
  state.openingLine = false;
  const bool blanks = state.opening.find(' ') != std::string::npos ||
                      bytes.substr(0, end).find(' ') != std::string_view::npos;
  if (bytes[end] == '\n' && blanks) {
    state.opening.clear();
    return bytes.substr(end + 1);
  }
  Put(state, Converted(state, state.opening));
  state.opening.clear();
  return bytes;
}

}  // namespace

void PrepareHostStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
    if (fd > 0) StateOf(fd == 1 ? stdout : stderr).error = EBADF;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // A dump of thousands of functions is megabytes: to a pipe or a file it
  // goes out in large blocks (the run flushes before each child it starts).
  // Set once, before the process wrote anything there.
  static char outputBuffer[64 * 1024];
  static const bool buffered =
      !::isatty(1) && std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer) == 0;
  (void)buffered;
}

void WriteHostStream(std::FILE* stream, std::string_view bytes) {
  CheckForStopSignal();
  StreamState& state = StateOf(stream);
  if (state.form == TextForm::kDos) return Put(state, bytes);
  if (state.openingLine) bytes = PastOpeningLine(state, bytes);
  if (bytes.empty()) return;
  // Most writes are plain ASCII lines: out as they are, unless a CR of a
  // pipe's CR LF is among them.
  const bool plainBytes = Cp437PlainLength(bytes) == bytes.size();
  const bool asTheyAre =
      !state.heldCr && plainBytes &&
      (state.form != TextForm::kUnix || bytes.find('\r') == std::string_view::npos);
  Put(state, asTheyAre ? bytes : Converted(state, bytes, plainBytes));
}

void FlushHostStream(std::FILE* stream) {
  StreamState& state = StateOf(stream);
  errno = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream)) NoteFailure(state);
}

HostStreamEnd FinishHostStream(std::FILE* stream) {
  StreamState& state = StateOf(stream);
  if (state.openingLine) Put(state, Converted(state, state.opening));
  state.openingLine = false;
  state.opening.clear();
  if (state.heldCr) {
    state.heldCr = false;
    Put(state, "\r");
  }
  FlushHostStream(stream);
  return {state.error, state.readerGone};
}

}  // namespace vpc
