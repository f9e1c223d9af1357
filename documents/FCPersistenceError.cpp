/*
 * Builds errors of the persistence domain whose only user info is the localized recovery
 * suggestion for the key.
 */
#include "documents/FCPersistenceError.h"

#include "model/FCLocalization.h"

Error FCPersistenceErrorWithRecoverySuggestionKey(std::int64_t code, const std::string& key) {
    return Error(FCPersistenceErrorDomain, code,
                 Value::dictionary({{NSLocalizedRecoverySuggestionErrorKey, Value(FCPersistenceLocalizedString(key))}}));
}
