#pragma once

#include <functional>
#include <string>
#include <variant>

namespace zarn::auth {

// One step of a sign-in as the person sees it; nothing secret.
struct SignInProgress {
  struct BrowserUrl {
    std::string url;
    bool opened = false;
    bool operator==(const BrowserUrl&) const = default;
  };
  struct WaitingForBrowser {
    bool operator==(const WaitingForBrowser&) const = default;
  };
  struct DeviceCode {
    std::string verification_url;
    std::string user_code;
    bool operator==(const DeviceCode&) const = default;
  };
  struct Minting {
    bool operator==(const Minting&) const = default;
  };
  struct SignedIn {
    std::string handle;
    bool operator==(const SignedIn&) const = default;
  };
  std::variant<BrowserUrl, WaitingForBrowser, DeviceCode, Minting, SignedIn> step;
  bool operator==(const SignInProgress&) const = default;
};

// Called on the flow's own task, once per step, never concurrently; must
// return promptly.
using ProgressFn = std::function<void(SignInProgress)>;

}  // namespace zarn::auth
