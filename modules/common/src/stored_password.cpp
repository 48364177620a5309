/*
 * Hands stored passwords to the shell library's scrambling routines; both directions need the same
 * key.
 */
#include "stored_password.h"

#include "qvshell/password.h"

namespace qvmod {

std::string ScramblePassword(std::string_view plain, int key) { return qvui::EncryptPassword(plain, key); }

std::string UnscramblePassword(std::string_view stored, int key) { return qvui::DecryptPassword(stored, key); }

}  // namespace qvmod
