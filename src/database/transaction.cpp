#include "database/transaction.h"

#include <utility>

namespace quarnelle::database {

Result<Transaction> Transaction::begin(Connection& connection, TransactionBehavior behavior) {
  const char* sql = "BEGIN DEFERRED";
  if (behavior == TransactionBehavior::Immediate) sql = "BEGIN IMMEDIATE";
  if (behavior == TransactionBehavior::Exclusive) sql = "BEGIN EXCLUSIVE";
  QN_CHECK(connection.exec_batch(sql));
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(other.connection_), active_(std::exchange(other.active_, false)) {}

Transaction::~Transaction() {
  if (active_) (void)rollback();
}

Status Transaction::commit() {
  if (!active_) return fail(AppError::database("transaction already finished"));
  auto committed = connection_->exec_batch("COMMIT");
  if (!committed) {
    // A failed COMMIT can leave the transaction open; drop it.
    if (connection_->in_transaction()) (void)connection_->exec_batch("ROLLBACK");
    active_ = false;
    return committed;
  }
  active_ = false;
  return {};
}

Status Transaction::rollback() {
  if (!active_) return {};
  active_ = false;
  // SQLite may already have rolled back on its own (for example after a
  // full disk); nothing is left to undo then.
  if (!connection_->in_transaction()) return {};
  return connection_->exec_batch("ROLLBACK");
}

}  // namespace quarnelle::database
