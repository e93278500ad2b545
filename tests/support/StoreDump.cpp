/*
 * Test helpers for the store: one fills every table of both database files with predictable rows,
 * and the other turns the whole store into one text for comparison. FillEveryTable builds an
 * insert for each table from StoreTables, derives each column's value from the seed and the row,
 * renumbers the documents, and fills the word index, all in one transaction. DumpStore lists the
 * real tables of main and idx, reads every row with the raw SQLite API, and writes each table's
 * lines in sorted order.
 */
#include "support/StoreDump.h"

#include "store/Connection.h"
#include "store/Query.h"
#include "store/Schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace tarnel::test {

void FillEveryTable(TConnection& c, int rows, int seed) {
    TTransaction tx(c);
    for (const TTableDef& def : StoreTables()) {
        std::string names, params;
        for (const TFieldDef& f : def.Fields) {
            if (f.Type == TFieldType::AutoInc) continue;
            // Names are quoted, and each has a matching named parameter, as in "A", "B" and :A,
            // :B.
            names += (names.empty() ? "" : ", ") + ("\"" + f.Name + "\"");
            params += (params.empty() ? ":" : ", :") + f.Name;
        }
        TQuery q(c,
                 "insert into " + def.Database + "." + def.Name + "(" + names + ") values(" + params + ")");
        for (int i = 0; i < rows; ++i) {
            // Example for seed 2, row 3: v = 2003, so Integer 14022, Logical 1, TimeStamp
            // 47003.25, text "<table> <field> 2003 é", and a blob of 7 fixed bytes plus 203 copies
            // of 'b' (2003 % 26 is 1).
            const int v = seed * 1000 + i;
            for (const TFieldDef& f : def.Fields) {
                switch (f.Type) {
                case TFieldType::AutoInc:
                    break;
                case TFieldType::Integer:
                    q.SetInteger(f.Name, v * 7 + 1);
                    break;
                case TFieldType::Logical:
                    q.SetBoolean(f.Name, v % 2);
                    break;
                case TFieldType::TimeStamp:
                    q.SetDateTime(f.Name, 45000.25 + v);
                    break;
                case TFieldType::Char:
                case TFieldType::Memo:
                    q.SetString(f.Name, def.Name + " " + f.Name + " " + std::to_string(v) + " é");
                    break;
                case TFieldType::Binary:
                    q.SetBlob(f.Name,
                              std::string("\0\xff body ", 7) + std::string(200 + v % 50, char('a' + v % 26)));
                    break;
                }
            }
            q.ExecSQL();
        }
    }
    // Documents are numbered from their message's row (a store numbered otherwise has its index emptied).
    c.Exec("update idx.documents set ID = ID * " + std::to_string(kDocumentNumbers) + " where ID < " +
           std::to_string(kDocumentNumbers));
    TQuery words(c, "insert into idx.wordindex(rowid, Words) values(:Doc, :Words)");
    for (int i = 0; i < rows; ++i) {
        // The rowid for row i of seed s is FirstDocumentNumber(s*1000 + i + 1); the words carry
        // the seed and the row, so two fillings index different text.
        words.SetInteger("Doc", FirstDocumentNumber(seed * 1000 + i + 1));
        words.SetString("Words", "alpha beta" + std::to_string(seed) + " word" + std::to_string(i));
        words.ExecSQL();
    }
    tx.Commit();
}

std::string DumpStore(TConnection& c) {
    std::string out;
    // Virtual tables are left out of the list, but their shadow tables are ordinary tables, so
    // they are listed and dumped.
    for (const char* schema : {"main", "idx"}) {
        std::vector<std::string> tables;
        {
            TQuery q(
                c,
                std::string("select name from ") + schema +
                    ".sqlite_master where type = 'table' and sql not like 'CREATE VIRTUAL%' order by name");
            for (q.Open(); !q.Eof(); q.Next())
                tables.push_back(q.AsString("name"));
        }
        for (const std::string& t : tables) {
            out += std::string("== ") + schema + "." + t + "\n";
            sqlite3_stmt* stmt = nullptr;
            // Sorted lines: the word index's tables have no row IDs to order by.
            const std::string sql = std::string("select * from ") + schema + ".\"" + t + "\"";
            // Each column becomes its SQLite type code, a colon, its raw bytes and a '|'. For
            // text, sqlite3_column_blob returns the bytes too; for NULL it returns no pointer and
            // the size is 0, so the column gives an empty string.
            c.Check(sqlite3_prepare_v2(c.Handle(), sql.c_str(), -1, &stmt, nullptr), sql);
            std::vector<std::string> lines;
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                std::string line;
                for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                    const void* data = sqlite3_column_blob(stmt, i);
                    int size = sqlite3_column_bytes(stmt, i);
                    line +=
                        std::to_string(sqlite3_column_type(stmt, i)) + ":" +
                        std::string(static_cast<const char*>(data ? data : ""), static_cast<size_t>(size)) +
                        "|";
                }
                lines.push_back(line + "\n");
            }
            sqlite3_finalize(stmt);
            // Sorting makes two dumps of the same rows equal, whatever order the engine returns
            // them in.
            std::sort(lines.begin(), lines.end());
            for (const std::string& line : lines)
                out += line;
        }
    }
    return out;
}

} // namespace tarnel::test
