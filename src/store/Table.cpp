/*
 * Builds and runs SQL for schema tables. The constructor resolves an index name into its key
 * fields from the schema definition, and notes which are text compared without regard to case. Run
 * turns a key prefix into a select that matches those fields, filters and orders them, then opens
 * it; FindKey and SetRange both go through Run. The static Insert, Update and Delete build
 * statements from field-name and value pairs, with BindValue mapping each variant alternative to
 * the matching typed setter.
 */
#include "store/Table.h"

#include "app/TextUtils.h"
#include "store/DataModule.h"
#include "store/GroupCounts.h"
#include "store/Schema.h"

namespace tarnel {

namespace {
// Used for every table and column name in the generated SQL, so names are read as identifiers.
std::string Quote(const std::string& name) { return "\"" + name + "\""; }
} // namespace

// The double alternative goes to SetDateTime because date-times are held as TDateTime days. TBlob
// is the only alternative left for the final branch, which binds its raw bytes.
void BindValue(TQuery& q, std::string_view parameter, const TFieldValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // if constexpr compiles each branch only for its own type, which lets the last branch
            // touch v.Bytes, a member only TBlob has.
            if constexpr (std::is_same_v<T, std::monostate>)
                q.SetNull(parameter);
            else if constexpr (std::is_same_v<T, int64_t>)
                q.SetInteger(parameter, v);
            else if constexpr (std::is_same_v<T, std::string>)
                q.SetString(parameter, v);
            else if constexpr (std::is_same_v<T, double>)
                q.SetDateTime(parameter, v);
            else if constexpr (std::is_same_v<T, bool>)
                q.SetBoolean(parameter, v);
            else
                q.SetBlob(parameter, v.Bytes);
        },
        value);
}

TTable::TTable(std::string table, std::string indexName, std::string columns)
    : Table_(std::move(table)), Index_(std::move(indexName)), Columns_(std::move(columns)) {
    const TTableDef* def = FindTableDef(Table_);
    if (!def) throw EDatabaseError("No table " + Table_);
    // The name is taken from the schema definition, so the SQL uses the schema's spelling rather
    // than the caller's.
    Table_ = def->Name;
    // PrimaryIndex needs no schema entry: the key is ID alone and NoCase_ stays empty.
    if (SameText(Index_, "PrimaryIndex")) {
        Fields_ = {"ID"};
        return;
    }
    for (auto& ix : def->Indexes)
        if (SameText(ix.Name, Index_)) {
            Fields_ = ix.Fields;
            for (auto& f : ix.Fields) {
                bool text = false;
                for (auto& fd : def->Fields)
                    if (SameText(fd.Name, f)) text = fd.Type == TFieldType::Char || fd.Type == TFieldType::Memo;
                if (ix.CaseInsensitive && text) NoCase_.insert(UpperCase(f));
            }
        }
    // An index name not found on the table leaves Fields_ empty.
    if (Fields_.empty()) throw EDatabaseError("No index " + Index_ + " on " + Table_);
    // For an index on (GroupID, Date), rows are ordered by GroupID, Date, ID. A key may also name
    // ID as its last value.
    if (!SameText(Fields_.back(), "ID")) Fields_.push_back("ID"); // a stable order within equal keys
}

void TTable::Run(const std::vector<TFieldValue>& values, size_t count) {
    // For an index on (GroupID, Date) plus ID, one value {7} gives where "GroupID" = :K0 and order
    // by "GroupID", "Date", "ID".
    if (count == 0 || count > Fields_.size()) throw EDatabaseError("Wrong number of key values for " + Index_);
    std::string sql = "select " + Columns_ + " from " + Quote(Table_) + " where ";
    for (size_t i = 0; i < count; ++i) {
        sql += (i ? " and " : "") + Quote(Fields_[i]) + " = :K" + std::to_string(i);
        // The same collation is used in the match and in the order by, so case-insensitive lookups
        // and their ordering agree.
        if (NoCase_.count(UpperCase(Fields_[i]))) sql += " collate nocase";
    }
    // AfterID_ starts at -1, which adds no filter. Any id of zero or more adds one.
    if (AfterID_ >= 0) sql += " and ID > :AfterID";
    sql += " order by ";
    for (size_t i = 0; i < Fields_.size(); ++i)
        sql += (i ? ", " : "") + Quote(Fields_[i]) + (NoCase_.count(UpperCase(Fields_[i])) ? " collate nocase" : "");
    // Each call replaces the previous query, so a new seek restarts the read from its first row.
    Query_ = std::make_unique<TQuery>(sql);
    for (size_t i = 0; i < count; ++i) BindValue(*Query_, ":K" + std::to_string(i), values[i]);
    if (AfterID_ >= 0) Query_->SetInteger("AfterID", AfterID_);
    Query_->Open();
}

bool TTable::FindKey(const std::vector<TFieldValue>& key) {
    // Fewer values than index fields work as a prefix, so the current row is the first one in
    // index order whose leading fields match.
    Run(key, key.size());
    return !Query_->Eof();
}

void TTable::SetRange(const std::vector<TFieldValue>& leading) { Run(leading, leading.size()); }

// Parameters are numbered :P0, :P1 and so on in the order of fields. The table name is not checked
// against the schema here.
int64_t TTable::Insert(const std::string& table, const std::vector<std::pair<std::string, TFieldValue>>& fields) {
    std::string names, params;
    for (size_t i = 0; i < fields.size(); ++i) {
        names += (i ? ", " : "") + Quote(fields[i].first);
        params += (i ? ", :P" : ":P") + std::to_string(i);
    }
    TQuery q("insert into " + Quote(table) + "(" + names + ") values(" + params + ")");
    for (size_t i = 0; i < fields.size(); ++i) BindValue(q, ":P" + std::to_string(i), fields[i].second);
    q.ExecSQL();
    const int64_t id = q.LastInsertID();
    // A message row counts in its group's kept counts (the header download adjusts them by batch).
    if (SameText(table, "newsmessages")) CountInsertedRow(DM().Connection(), id);
    return id;
}

bool TTable::Update(const std::string& table, int64_t id,
                    const std::vector<std::pair<std::string, TFieldValue>>& fields) {
    std::string sets;
    for (size_t i = 0; i < fields.size(); ++i) sets += (i ? ", " : "") + Quote(fields[i].first) + " = :P" + std::to_string(i);
    TQuery q("update " + Quote(table) + " set " + sets + " where ID = :ID");
    for (size_t i = 0; i < fields.size(); ++i) BindValue(q, ":P" + std::to_string(i), fields[i].second);
    q.SetInteger("ID", id);
    // True when at least one row was changed, so an ID with no row gives false rather than an
    // error.
    return q.ExecSQL() > 0;
}

bool TTable::Delete(const std::string& table, int64_t id) {
    TQuery q("delete from " + Quote(table) + " where ID = :ID");
    q.SetInteger("ID", id);
    return q.ExecSQL() > 0;
}

} // namespace tarnel
