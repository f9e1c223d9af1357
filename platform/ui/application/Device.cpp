/*
 * Gives the device's model and name: an override when one is set, otherwise the idiom decides the
 * model and the host name gives the name.
 */
#include <unistd.h>

#include <climits>

#include "platform/ui/application/Screen.h"

std::string Device::model() const {
    if (model_) return *model_;
    return idiom_ == UserInterfaceIdiom::Pad ? "iPad" : "iPhone";
}

std::string Device::name() const {
    if (name_) return *name_;
    // gethostname gets one byte less than the zeroed buffer, so the result stays terminated.
    // Failure or an empty name gives "localhost".
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
    return host;
}
