// The desktop's Secret Service (over libsecret), when the build has it and a
// service answers on the session bus.
#pragma once

#include <memory>

#include "platform/Keychain.h"

namespace platform {

class SecretServiceKeychain : public Keychain {
public:
    // Null when there is no session bus, no libsecret in the build, or no
    // service answers.
    static std::shared_ptr<Keychain> connect();

    bool save(const std::string& user, const std::string& service, const std::string& value) override;
    std::optional<std::string> read(const std::string& user, const std::string& service) override;
    bool remove(const std::string& user, const std::string& service) override;
};

}  // namespace platform
