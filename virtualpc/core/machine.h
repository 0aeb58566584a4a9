// One virtual PC: clock, trace, port bus, memory, interrupt services and the
// device models assembled from a machine profile.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "virtualpc/core/clock.h"
#include "virtualpc/core/interrupt_table.h"
#include "virtualpc/core/memory_map.h"
#include "virtualpc/core/port_bus.h"
#include "virtualpc/core/profile.h"
#include "virtualpc/core/trace.h"

namespace vpc {

class Cmos;
class Console;
class DiskBios;
class Dos;
class PciBus;
class PnpCards;
class Processor;
class ScsiBus;
class Timer2;

// A device or service model. Models keep their own state, claim ports and
// interrupt services on the machine, and know nothing of the programs.
class Device {
 public:
  virtual ~Device() = default;
};

class Machine {
 public:
  // Assembles the machine the profile describes; throws ProfileError.
  explicit Machine(std::unique_ptr<Profile> profile);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Loads the profile folder and assembles the machine.
  static std::unique_ptr<Machine> FromFolder(const std::filesystem::path& folder);
  // A machine from TOML text (tests); data files resolve relative to `folder`.
  static std::unique_ptr<Machine> FromText(const std::string& toml,
                                           const std::filesystem::path& folder = ".");

  Clock& clock() { return clock_; }
  Trace& trace() { return trace_; }
  PortBus& ports() { return ports_; }
  MemoryMap& memory() { return memory_; }
  InterruptTable& interrupts() { return interrupts_; }
  Profile& profile() { return *profile_; }

  // Adds a model; the machine owns it.
  template <class T>
  T& Add(std::unique_ptr<T> device) {
    T& ref = *device;
    devices_.push_back(std::move(device));
    return ref;
  }

  // The models the constructor's attach chain handed on. Every machine has
  // a CMOS, processor, PCI bus (maybe without mechanisms), disk BIOS, console
  // and DOS; the timer, SCSI adapter and Plug and Play cards only when the
  // profile has them (nullptr otherwise).
  Cmos& cmos() const { return Required(models_.cmos, "CMOS"); }
  Processor& processor() const { return Required(models_.processor, "processor"); }
  PciBus& pciBus() const { return Required(models_.pciBus, "PCI bus"); }
  DiskBios& diskBios() const { return Required(models_.diskBios, "disk BIOS"); }
  Console& console() const { return Required(models_.console, "console"); }
  Dos& dos() const { return Required(models_.dos, "DOS"); }
  Timer2* timer() const { return models_.timer; }
  ScsiBus* scsiBus() const { return models_.scsiBus; }
  PnpCards* pnpCards() const { return models_.pnpCards; }

  // Software interrupt with tracing. Untraced, the call goes straight to
  // its handler, inline in the platform's Interrupt: a scan makes a million.
  void Interrupt(std::uint8_t vector, Registers& regs) {
    if (!trace_.Active()) {
      interrupts_.Dispatch(vector, regs);
      return;
    }
    TracedInterrupt(vector, regs);
  }
  void Pause(unsigned milliseconds);

  // The machine the platform operations of this process talk to (asked on
  // every port, memory and DOS access, so inline).
  static Machine& Current() {
    if (current_ == nullptr) NoCurrentMachine();
    return *current_;
  }
  static Machine* CurrentOrNull() { return current_; }
  static void SetCurrent(Machine* machine) { current_ = machine; }

 private:
  void TracedInterrupt(std::uint8_t vector, Registers& regs);

  Clock clock_;
  Trace trace_;
  PortBus ports_{clock_, trace_};
  MemoryMap memory_;
  InterruptTable interrupts_;
  std::unique_ptr<Profile> profile_;
  std::vector<std::unique_ptr<Device>> devices_;
  struct Models {
    Cmos* cmos = nullptr;
    Processor* processor = nullptr;
    Timer2* timer = nullptr;
    PciBus* pciBus = nullptr;
    DiskBios* diskBios = nullptr;
    ScsiBus* scsiBus = nullptr;
    PnpCards* pnpCards = nullptr;
    Console* console = nullptr;
    Dos* dos = nullptr;
  } models_;
  template <class T>
  static T& Required(T* model, const char* name) {
    if (model == nullptr) NoModel(name);
    return *model;
  }
  [[noreturn]] static void NoModel(const char* name);
  [[noreturn]] static void NoCurrentMachine();
  static inline Machine* current_ = nullptr;
};

// Makes a machine current for the lifetime of the scope (tests).
class CurrentMachineScope {
 public:
  explicit CurrentMachineScope(Machine& machine) : previous_(Machine::CurrentOrNull()) {
    Machine::SetCurrent(&machine);
  }
  ~CurrentMachineScope() { Machine::SetCurrent(previous_); }
  CurrentMachineScope(const CurrentMachineScope&) = delete;
  CurrentMachineScope& operator=(const CurrentMachineScope&) = delete;

 private:
  Machine* previous_;
};

}  // namespace vpc
