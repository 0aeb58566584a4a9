#include "capture/host.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <linux/rtc.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <sys/io.h>
#endif

namespace capture {
namespace fs = std::filesystem;

namespace {

// A file descriptor closed on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor number twice, and the second close could hit a file
  // opened in between.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

ProcessorPin::ProcessorPin() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  saved_.assign(reinterpret_cast<unsigned char*>(&allowed),
                reinterpret_cast<unsigned char*>(&allowed) + sizeof allowed);
  // The first processor online ("0-14", "1,3-5"), if this thread may run on
  // it; else the first it may run on.
  int first = -1;
  if (FILE* online = std::fopen("/sys/devices/system/cpu/online", "re")) {
    if (std::fscanf(online, "%d", &first) != 1) first = -1;
    std::fclose(online);
  }
  if (first < 0 || first >= CPU_SETSIZE || !CPU_ISSET(first, &allowed)) {
    first = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) first = cpu;
  }
  if (first < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  if (::sched_setaffinity(0, sizeof one, &one) != 0) saved_.clear();
}

ProcessorPin::~ProcessorPin() {
  if (saved_.size() == sizeof(cpu_set_t))
    ::sched_setaffinity(0, sizeof(cpu_set_t), reinterpret_cast<cpu_set_t*>(saved_.data()));
}

Host::Host(fs::path root) : root_(std::move(root)) {
  std::error_code error;
  // Resolving links and ".." first means that a root such as "/tmp/.." still counts as live. On an
  // error the host is treated as not live.
  fs::path canonical = fs::weakly_canonical(root_, error);
  live_ = !error && canonical == fs::path("/");
}

fs::path Host::Path(std::string_view hostPath) const {
  // Joining an absolute path would discard root_, so leading slashes go first: with root "/snap",
  // "/proc/cpuinfo" becomes "/snap/proc/cpuinfo".
  std::string_view relative = hostPath;
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  return root_ / fs::path(relative);
}

bool Host::Exists(std::string_view hostPath) const {
  std::error_code error;
  return fs::exists(Path(hostPath), error);
}

std::string Host::Privileged() const {
  return ::geteuid() == 0 ? "a reader with CAP_SYS_ADMIN" : "root";
}

std::string Host::Unreadable(std::string_view hostPath) const {
  Descriptor file(::open(Path(hostPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  char byte = 0;
  if (file.ok() && ::read(file.get(), &byte, 1) >= 0) return "";
  const int error = errno;
  std::string why = std::string(hostPath) + ": " + std::strerror(error);
  if (live_ && (error == EACCES || error == EPERM) && ::geteuid() != 0) why += " (root reads it)";
  return why;
}

std::optional<std::string> Host::ReadFile(std::string_view hostPath, std::size_t limit) const {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
  Descriptor file(::open(Path(hostPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.ok()) return std::nullopt;
  std::string content;
  char buffer[65536];
  // Reads to end of file instead of asking for the size, because files in /proc report 0. A longer
  // file is cut at the limit and still counts as success.
  while (content.size() < limit) {
    ssize_t got = ::read(file.get(), buffer, std::min(sizeof buffer, limit - content.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

std::optional<std::string> Host::ReadLine(std::string_view hostPath) const {
  // Takes at most 64 KB and strips only trailing line ends; line breaks inside the text remain.
  auto text = ReadFile(hostPath, 1u << 16);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  return text;
}

std::optional<std::string> Host::ReadAt(std::string_view hostPath, std::uint64_t offset,
                                        std::size_t length) const {
  Descriptor file(::open(Path(hostPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.ok()) return std::nullopt;
  std::string content(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    ssize_t got = ::pread(file.get(), content.data() + done, length - done,
                          static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // All or nothing, unlike ReadFile: reaching end of file before length bytes is a failure.
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return content;
}

std::vector<std::string> Host::List(std::string_view hostPath) const {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(Path(hostPath), error), end; !error && it != end;
       it.increment(error))
    names.push_back(it->path().filename().string());
  // Directory order is unspecified, so sorting makes the result repeatable. The order is by bytes:
  // "sda10" comes before "sda2".
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> Host::Resolve(std::string_view hostPath) const {
  // Component by component, so that a link's target stays inside the root.
  std::vector<std::string> pending;
  for (const auto& part : fs::path(hostPath).relative_path()) pending.push_back(part.string());
  // Reversed so that the next component is at the back, where it can be popped cheaply and a
  // link's parts pushed in its place.
  std::reverse(pending.begin(), pending.end());
  fs::path resolved = "/";
  int hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // The parent of "/" is "/", so extra ".." components stay at the root.
      resolved = resolved.parent_path();
      continue;
    }
    fs::path next = resolved / part;
    std::error_code error;
    fs::path under = Path(next.string());
    // Tested before exists(), which would follow an absolute link from the real root instead of
    // this one.
    if (fs::is_symlink(under, error)) {
      // The count covers the whole resolution, so a cycle of links ends at the 41st.
      if (++hops > 40) return std::nullopt;
      fs::path target = fs::read_symlink(under, error);
      if (error) return std::nullopt;
      // A relative target continues from the link's own directory, as resolved has not advanced.
      // With /sys/block/sda pointing to "../devices/sda", ".." leads to /sys and the result is
      // /sys/devices/sda.
      if (target.is_absolute()) resolved = "/";
      std::vector<std::string> parts;
      for (const auto& piece : target.relative_path()) parts.push_back(piece.string());
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(*it);
      continue;
    }
    if (!fs::exists(under, error)) return std::nullopt;
    resolved = next;
  }
  // Still a host path without root_, so it can be passed to the other methods.
  return resolved.string();
}

std::string Host::KernelLog() const {
  std::string log;
  // Without O_NONBLOCK the read after the last record would wait for the next kernel message.
  Descriptor kmsg(::open(Path("/dev/kmsg").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (kmsg.ok()) {
    // One record per read ("level,sequence,time,flags;text\n"), EAGAIN at
    // the end; a record lost to an overrun (EPIPE) is skipped.
    char record[8192];
    for (;;) {
      ssize_t got = ::read(kmsg.get(), record, sizeof record);
      if (got < 0 && (errno == EINTR || errno == EPIPE)) continue;
      if (got <= 0) break;
      std::string_view text(record, static_cast<std::size_t>(got));
      if (auto semicolon = text.find(';');
          semicolon != std::string_view::npos && text.find(',') < semicolon)
        text.remove_prefix(semicolon + 1);
      // Keeps the message line and drops the continuation lines that may follow it.
      // "6,12,3400,-;usb 1-1: new" is logged as "usb 1-1: new".
      text = text.substr(0, text.find('\n'));
      log.append(text).push_back('\n');
    }
  }
  if (log.empty()) log = ReadFile("/var/log/dmesg").value_or("");
  return log;
}

std::optional<std::string> Host::ReadPhysical(std::uint64_t address, std::size_t length) const {
  Descriptor mem(::open(Path("/dev/mem").c_str(), O_RDONLY | O_CLOEXEC));
  if (!mem.ok()) return std::nullopt;
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // mmap needs a page-aligned offset. For address 0x400, length 256 and 4096-byte pages, start is
  // 0, span is 1280 and the copy begins 0x400 bytes in.
  const std::uint64_t start = address & ~(page - 1);
  const std::size_t span = static_cast<std::size_t>(address - start) + length;
  void* mapped = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, mem.get(), static_cast<off_t>(start));
  if (mapped == MAP_FAILED) return ReadAt("/dev/mem", address, length);
  std::string content(static_cast<const char*>(mapped) + (address - start), length);
  ::munmap(mapped, span);
  return content;
}

bool Host::HasCpuidInstruction() const {
#if defined(__x86_64__)
  return true;
#elif defined(__i386__)
  return __get_cpuid_max(0, nullptr) != 0 || [] {
    // __get_cpuid_max answers 0 both for "no instruction" and for a
    // processor whose highest leaf is 0; the flags test tells them apart.
    unsigned before, after;
    // Flips bit 21 of EFLAGS, which stays flipped only where CPUID exists, then restores the saved
    // flags.
    __asm__ volatile(
        "pushfl\n\tpopl %0\n\tmovl %0, %1\n\txorl $0x200000, %0\n\tpushl %0\n\tpopfl\n\t"
        "pushfl\n\tpopl %0\n\tpushl %1\n\tpopfl"
        : "=&r"(after), "=&r"(before));
    return ((after ^ before) & 0x200000) != 0;
  }();
#else
  return false;
#endif
}

std::optional<CpuidValues> Host::Cpuid(std::uint32_t leaf) const {
#if defined(__i386__) || defined(__x86_64__)
  if (live_) {
    if (!HasCpuidInstruction()) return std::nullopt;
    CpuidValues values;
    __cpuid_count(leaf, 0, values.eax, values.ebx, values.ecx, values.edx);
    return values;
  }
#endif
  // The cpuid driver: the file offset selects the leaf (subleaf 0).
  const fs::path driver = Path("/dev/cpu/0/cpuid");
  std::error_code error;
  if (!live_ && fs::is_regular_file(driver, error)) return LeafFromListing(leaf);
  if (!fs::is_character_file(driver, error)) return std::nullopt;
  auto bytes = ReadAt("/dev/cpu/0/cpuid", leaf, 16);
  if (!bytes) return std::nullopt;
  CpuidValues values;
  std::memcpy(&values.eax, bytes->data(), 4);
  std::memcpy(&values.ebx, bytes->data() + 4, 4);
  std::memcpy(&values.ecx, bytes->data() + 8, 4);
  std::memcpy(&values.edx, bytes->data() + 12, 4);
  return values;
}

std::optional<CpuidValues> Host::LeafFromListing(std::uint32_t leaf) const {
  // Lines "leaf subleaf: eax=... ebx=... ecx=... edx=..." in hexadecimal, the
  // first line of a leaf at subleaf 0 counts.
  const std::string listing = ReadFile("/dev/cpu/0/cpuid", 1u << 20).value_or("");
  for (std::size_t at = 0; at < listing.size();) {
    std::size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    unsigned number = 0, subleaf = 0;
    CpuidValues values;
    if (std::sscanf(line.c_str(), "%x %x: eax=%x ebx=%x ecx=%x edx=%x", &number, &subleaf,
                    &values.eax, &values.ebx, &values.ecx, &values.edx) == 6 &&
        number == leaf && subleaf == 0)
      return values;
  }
  return std::nullopt;
}

std::optional<std::array<std::uint8_t, 128>> Host::CmosByPorts(std::string& why) const {
#if defined(__i386__) || defined(__x86_64__)
  if (!live_) {
    why = "ports 0x70/0x71: not read under --root";
    return std::nullopt;
  }
  if (::ioperm(0x70, 2, 1) != 0) {
    const int error = errno;
    why = std::string("ports 0x70/0x71: ") + std::strerror(error);
    // Only a refusal is root's to lift; a kernel without ioperm refuses root too.
    if ((error == EPERM || error == EACCES) && ::geteuid() != 0) why += " (root reads them)";
    return std::nullopt;
  }
  std::array<std::uint8_t, 128> bytes{};
  for (unsigned index = 0; index < bytes.size(); ++index) {
    if (index == 0x0C) continue;
    outb(static_cast<unsigned char>(index), 0x70);  // bit 7 clear: NMI stays enabled
    bytes[index] = inb(0x71);
  }
  outb(0x0D, 0x70);  // the index a BIOS leaves behind
  ::ioperm(0x70, 2, 0);
  return bytes;
#else
  why = "ports 0x70/0x71: not an x86 processor";
  return std::nullopt;
#endif
}

std::optional<std::array<int, 6>> Host::RtcDevice(std::string& why) const {
  for (const char* device : {"/dev/rtc0", "/dev/rtc"}) {
    std::error_code error;
    if (!fs::exists(Path(device), error)) continue;
    Descriptor rtc(::open(Path(device).c_str(), O_RDONLY | O_CLOEXEC));
    if (!rtc.ok()) {
      why = Unreadable(device);
      return std::nullopt;
    }
    struct rtc_time time {};
    if (::ioctl(rtc.get(), RTC_RD_TIME, &time) != 0) {
      why = std::string(device) + ": RTC_RD_TIME: " + std::strerror(errno);
      return std::nullopt;
    }
    return std::array<int, 6>{time.tm_year + 1900, time.tm_mon + 1, time.tm_mday,
                              time.tm_hour,        time.tm_min,     time.tm_sec};
  }
  why = "/dev/rtc0: " + std::string(std::strerror(ENOENT));
  return std::nullopt;
}

std::optional<std::array<std::uint16_t, 256>> Host::IdentityIoctl(std::string_view device) const {
  Descriptor disk(::open(Path(device).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!disk.ok()) return std::nullopt;
  std::array<std::uint16_t, 256> words{};
  // The ioctl fills 512 bytes, exactly the 256 words of the array.
  if (::ioctl(disk.get(), HDIO_GET_IDENTITY, words.data()) != 0) return std::nullopt;
  return words;
}

}  // namespace capture
