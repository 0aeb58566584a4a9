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
    found_.clear();
    return ref;
  }
  // The first model of type T, or nullptr. The platform operations look
  // models up on every call (a DOS byte read, say), so answers are kept, in
  // a slot each type gets the first time it is looked for.
  template <class T>
  T* Find() const {
    static const std::size_t slot = nextFindSlot_++;
    if (slot >= found_.size()) found_.resize(slot + 1);
    Found& entry = found_[slot];
    if (!entry.looked) {
      entry.looked = true;
      for (const auto& device : devices_)
        if (auto* found = dynamic_cast<T*>(device.get())) {
          entry.device = found;
          break;
        }
    }
    return static_cast<T*>(entry.device);
  }

  // Software interrupt with tracing.
  void Interrupt(std::uint8_t vector, Registers& regs);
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
  Clock clock_;
  Trace trace_;
  PortBus ports_{clock_, trace_};
  MemoryMap memory_;
  InterruptTable interrupts_;
  std::unique_ptr<Profile> profile_;
  std::vector<std::unique_ptr<Device>> devices_;
  struct Found {
    Device* device = nullptr;
    bool looked = false;
  };
  mutable std::vector<Found> found_;
  static inline std::size_t nextFindSlot_ = 0;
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
