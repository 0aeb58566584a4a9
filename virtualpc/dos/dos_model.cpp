// The Dos model's program-facing state: command line, environment, date and
// time, the standard stream targets; and the platform calls that read them.
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "virtualpc/console/host_streams.h"
#include "virtualpc/core/program.h"
#include "virtualpc/dos/dos_state.h"

namespace vpc {
namespace {

// A day past the end of its month runs on into the next when converted to sys_days: 2023, 2, 30
// gives 2 March 2023. That holds only for a month from 1 to 12.
std::chrono::sys_days Day(int year, int month, int day) {
  return std::chrono::year_month_day{std::chrono::year{year},
                                     std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}};
}

// Drops a CR only when an LF follows directly. A lone CR stays, so "A\r\r\nB" becomes "A\r\nB".
std::string CrLfToLf(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
  return text;
}

}  // namespace

Dos::~Dos() {
  FlushStreams();
  ClosePrinter();
  // The loop runs over a copy of the set, so it stays valid when closing a file takes that file
  // out of openFiles.
  for (DosFile* file : std::set<DosFile*>(state_->openFiles)) CloseDosFile(*state_, file);
  for (int fd : state_->lockFds) ::close(fd);
}

Dos& CurrentDos() { return Machine::Current().dos(); }

// The first parameter is taken as the program's own DOS path and resolved with the drives as they
// stand at this call. When it does not resolve, programFolder stays empty rather than keeping the
// folder of an earlier command line.
void Dos::SetCommandLine(std::vector<std::string> parameters) {
  parameters_ = std::move(parameters);
  state_->programFolder.reset();
  if (parameters_.empty()) return;
  ResolvedPath program = ResolveDosPath(*state_, parameters_[0]);
  if (program.error != kDosOk || program.dosParts.empty()) return;
  program.dosParts.pop_back();
  state_->programFolder.emplace(program.drive, std::move(program.dosParts));
}

// Names are kept in upper case and looked up the same way, so their case does not matter. An empty
// value removes the variable: GetEnv gives an empty string for it, as for one never set.
void Dos::SetEnv(std::string_view name, std::string_view value) {
  std::string key = UpperDos(name);
  if (value.empty())
    environment_.erase(key);
  else
    environment_[key] = std::string(value);
}

std::string Dos::GetEnv(std::string_view name) const {
  auto it = environment_.find(UpperDos(name));
  return it == environment_.end() ? std::string() : it->second;
}

void Dos::PinDate(int year, int month, int day) { state_->pinnedDate = {year, month, day}; }
void Dos::PinTime(int hour, int minute, int second) { state_->pinnedTime = {hour, minute, second}; }
void Dos::UnpinDateTime() {
  state_->pinnedDate.reset();
  state_->pinnedTime.reset();
}

// Seconds since the pinned midnight: the pinned time run on with the
// virtual clock, so that a run is repeatable and still sees time pass.
std::uint64_t Dos::PinnedSeconds() const {
  // Callers check first that a time is pinned. The sum is not cut to one day: 23:59:58 with 3.25
  // seconds elapsed gives 86398 + 3 = 86401, from which Date takes one more day and Time takes
  // 00:00:01.
  const std::array<int, 3>& pinned = *state_->pinnedTime;
  std::uint64_t elapsed = state_->clock ? state_->clock->Now() : 0;
  return static_cast<std::uint64_t>(pinned[0]) * 3600 + static_cast<std::uint64_t>(pinned[1]) * 60 +
         static_cast<std::uint64_t>(pinned[2]) + elapsed / 1000000000u;
}

// Date and time are pinned independently. With only the date pinned it stands still, and with only
// the time pinned the host's local date is used.
DosDate Dos::Date() const {
  std::chrono::sys_days day;
  if (state_->pinnedDate) {
    const std::array<int, 3>& pinned = *state_->pinnedDate;
    day = Day(pinned[0], pinned[1], pinned[2]);
    // A pinned clock that runs past midnight turns the date as well.
    if (state_->pinnedTime) day += std::chrono::days{PinnedSeconds() / 86400};
  } else {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    day = Day(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  }
  std::chrono::year_month_day date{day};
  return DosDate{static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
                 static_cast<int>(unsigned(date.day())),
                 static_cast<int>(std::chrono::weekday{day}.c_encoding())};
}

DosTime Dos::Time() const {
  DosTime time;
  if (state_->pinnedTime) {
    std::uint64_t seconds = PinnedSeconds() % 86400;
    std::uint64_t elapsed = state_->clock ? state_->clock->Now() : 0;
    time.hour = static_cast<int>(seconds / 3600);
    time.minute = static_cast<int>(seconds / 60 % 60);
    time.second = static_cast<int>(seconds % 60);
    // A pinned time starts on a whole second, so the hundredths come from the elapsed time alone:
    // 3.25 seconds is 325 hundredths, which leaves 25.
    time.hundredths = static_cast<int>(elapsed / 10000000u % 100);
  } else {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    time.hundredths = static_cast<int>(now.tv_usec / 10000);
  }
  return time;
}

void Dos::SetOutputTarget(StreamTarget target) { state_->outputTarget = target; }
void Dos::SetErrorTarget(StreamTarget target) { state_->errorTarget = target; }
const std::string& Dos::CapturedOutput() const { return state_->capturedOutput; }
const std::string& Dos::CapturedError() const { return state_->capturedError; }
std::string Dos::OutputText() const { return CrLfToLf(state_->capturedOutput); }
std::string Dos::ErrorText() const { return CrLfToLf(state_->capturedError); }
void Dos::ClearCaptured() {
  state_->capturedOutput.clear();
  state_->capturedError.clear();
}

// The end mark and the read-ahead are reset with the text; otherwise stdIn would first hand out
// bytes of the old input or stay at its end.
void Dos::SetInputText(std::string bytes) {
  state_->inputText = std::move(bytes);
  state_->inputPos = 0;
  state_->stdIn.ended = false;
  state_->stdIn.readBuffer.clear();
  state_->stdIn.readPos = 0;
}

void Dos::RedirectOutput(DosFile* file) { state_->outputRedirect = file; }
void Dos::RedirectInput(DosFile* file) { state_->inputRedirect = file; }

// Touches only files that are to replace another one. Their unwritten bytes are dropped and the
// write is marked as failed, so that they do not count as complete at closing; files written in
// place keep their buffers.
void Dos::AbandonUnfinishedFiles() {
  for (DosFile* file : state_->openFiles)
    if (file->writing && !file->replaces.empty()) {
      file->writeBuffer.clear();
      file->writeFailed = true;
    }
}

void Dos::FlushStreams() {
  for (DosFile* file : state_->openFiles)
    if (file->writing) FlushFile(*file);
  FlushHostStream(stdout);
  FlushHostStream(stderr);
}

}  // namespace vpc

DosDate DosGetDate() { return vpc::CurrentDos().Date(); }
DosTime DosGetTime() { return vpc::CurrentDos().Time(); }
std::string DosGetEnv(std::string_view name) { return vpc::CurrentDos().GetEnv(name); }

// The program's path at index 0 is not counted, and an empty list gives 0 instead of -1.
int DosParamCount() {
  const auto& parameters = vpc::CurrentDos().CommandLine();
  return parameters.empty() ? 0 : static_cast<int>(parameters.size()) - 1;
}

std::string DosParamStr(int index) {
  const auto& parameters = vpc::CurrentDos().CommandLine();
  if (index < 0 || static_cast<std::size_t>(index) >= parameters.size()) return {};
  return parameters[static_cast<std::size_t>(index)];
}

void SwapVectors() {
  vpc::Machine& machine = vpc::Machine::Current();
  machine.trace().Note(machine.clock().Now(), "swap vectors");
}

// Leaves by an exception, so the destructors of the program's local objects run on the way to the
// handler that catches it.
void DosExit(int code) { throw vpc::ProgramExit{code}; }
