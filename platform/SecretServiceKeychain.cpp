/*
 * Stores, reads and deletes passwords in the desktop Secret Service through libsecret's
 * synchronous calls, each item keyed by a user and a service attribute under one schema. connect
 * checks for a session bus and a service that answers before handing out an instance; every later
 * call reaches the service again. Without libsecret in the build, every method reports failure or
 * absence.
 */
#include "platform/SecretServiceKeychain.h"

#include <cstdlib>

#ifdef VEXA_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace platform {

#ifdef VEXA_HAVE_LIBSECRET

namespace {

// Lookups match the schema name and both attributes exactly, so changing either makes items stored
// earlier unfindable.
const SecretSchema* schema()
{
    static const SecretSchema kSchema = {
        "org.vexavideo.Password",
        SECRET_SCHEMA_NONE,
        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &kSchema;
}

}  // namespace

std::shared_ptr<Keychain> SecretServiceKeychain::connect()
{
    // Without a session bus the library would try to start one; don't.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An empty variable counts as no bus.
    if (!bus || !*bus)
        return nullptr;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        if (error)
            g_error_free(error);
        return nullptr;
    }
    // The service is only probed here; the reference is dropped, and later calls let libsecret
    // find the service again.
    g_object_unref(service);
    return std::make_shared<SecretServiceKeychain>();
}

bool SecretServiceKeychain::save(const std::string& user, const std::string& service, const std::string& value)
{
    GError* error = nullptr;
    // The label is what keyring managers display, e.g. service "api" and user "bob" give "api
    // bob"; lookups never use it.
    std::string label = service + " " + user;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 nullptr, &error, "user", user.c_str(), "service", service.c_str(),
                                                 nullptr);
    if (error)
        g_error_free(error);
    return stored;
}

std::optional<std::string> SecretServiceKeychain::read(const std::string& user, const std::string& service)
{
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "user", user.c_str(), "service",
                                               service.c_str(), nullptr);
    if (error)
        g_error_free(error);
    // A lookup error and a missing item both end up as nullopt.
    if (!value)
        return std::nullopt;
    std::string result(value);
    secret_password_free(value);
    return result;
}

bool SecretServiceKeychain::remove(const std::string& user, const std::string& service)
{
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "user", user.c_str(), "service", service.c_str(), nullptr);
    // The call's return value is ignored, so removing an item that does not exist counts as
    // success whenever no error is set.
    bool ok = error == nullptr;
    if (error)
        g_error_free(error);
    return ok;
}

#else

// Stubs for builds without libsecret: never a keychain, every save and remove fails, and every
// read is empty.
std::shared_ptr<Keychain> SecretServiceKeychain::connect() { return nullptr; }
bool SecretServiceKeychain::save(const std::string&, const std::string&, const std::string&) { return false; }
std::optional<std::string> SecretServiceKeychain::read(const std::string&, const std::string&) { return std::nullopt; }
bool SecretServiceKeychain::remove(const std::string&, const std::string&) { return false; }

#endif

}  // namespace platform
