#pragma once
// RAII transaction: rolled back on destruction unless committed.
//
// Begin and end it while the lock of `Database` is held (the Connection
// reference comes from the lock), and keep it inside that scope.

#include "database/connection.h"
#include "shared/app_error.h"

namespace quarnelle::database {

enum class TransactionBehavior { Deferred, Immediate, Exclusive };

class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection,
                                   TransactionBehavior behavior = TransactionBehavior::Deferred);

  Transaction(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  // Rolls back when neither commit nor rollback ran.
  ~Transaction();

  // Commits; on failure the transaction is rolled back and the error returned.
  Status commit();
  Status rollback();

  Connection& connection() const { return *connection_; }

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
  bool active_ = true;
};

}  // namespace quarnelle::database
