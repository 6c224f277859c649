/*
 * Turns a session's balances in cents back into Python numbers, int or float by flag.
 */
#include "spin_loop.hpp"

namespace tesselon::fast {

Ref State::balance_object(Where where) const { return rules::amount_object(balance, balance_int, where); }
Ref State::last_balance_object(Where where) const { return rules::amount_object(last_balance, last_int, where); }

}  // namespace tesselon::fast
