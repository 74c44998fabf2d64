/*
 * Brings the connected database up to the layout the program needs: missing tables, columns,
 * indexes, menu rows and a trigger are added, and some old data is put right. cpDataBaseVersionUp
 * runs numbered steps through runStep, which gives each a transaction unless the caller has one
 * open. The steps look at the database first, so a repeated run finds little to do. Table
 * definitions are kept as SQL text in two lists, from which createTable builds by name. pconMain
 * and pstrLibCode must be set before. An error that leaves a step stops the run, while steps
 * committed earlier stay.
 */
#include "shell/VersionUp.h"

#include <QFileInfo>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "shell/ShortPieces.h"

namespace bokla {

// Called with the step's number once its work is done but before the commit, so an exception
// thrown from it undoes the step. It may be empty.
std::function<void(int step)> pfVersionUpStepDone;
// Both the text written to verup_log and the text looked for there. With other wording, databases
// that already had the reset would not be recognised, and their discounts would be set to 0 once
// more.
const char* const kDiscountResetMarker = "setup/ver.reg: m_school nebiki_ritu, hasu = 0";
// Name of the trigger function made in step 19. The trigger itself bears the same name, which
// PostgreSQL allows because functions and triggers are named separately.
const char* const kNotWithdrawnFunction = "book_local_loss_id_null";

namespace {

// The kino value of the log rows written here. resetDiscounts searches by it too, so changing it
// would hide the markers already stored.
const QString kVerUpKino = QStringLiteral("cpDataBaseVersionUp");

// One table as the upgrade creates it. The create text has no closing semicolon, which createTable
// adds, and its lines are separated by CR LF, one column to a line. workCopy takes the text apart
// by those lines, so the layout of a table that is copied is part of its meaning.
struct TTableDef {
    const char* name;
    // Affects only the name in the ALTER TABLE statement that sets the owner. The create text
    // carries its own prefix, so the two must agree.
    bool schemaPublic;  // written "public.name"
    std::string create;
    // Complete statements, run in this order right after the table is made.
    std::vector<const char*> indexes;
};

// Returns a reference into the vector, good only until the vector grows. The names are compared
// exactly, upper and lower case included.
const TTableDef& findDef(const std::vector<TTableDef>& defs, const char* name) {
    for (const TTableDef& d : defs)
        if (qstrcmp(d.name, name) == 0) return d;
    // Reached only through a name misspelt in the code, not through the state of the database.
    throw std::logic_error(std::string("no definition of table ") + name);
}

// A workstation's copy of a table: client_key first and in the key, no time stamps unless
// kept, no indexes.
TTableDef workCopy(const TTableDef& base, const char* name, bool keepStamps) {
    // The base text is rewritten line by line. For ill_lend_book copied to tmp_ill_lend_book, the
    // key line "CONSTRAINT ill_lend_book_pkey PRIMARY KEY (id, detailno)" becomes "CONSTRAINT
    // tmp_ill_lend_book_pkey PRIMARY KEY (client_key, id, detailno)". Several workstations can
    // then hold the same id side by side.
    const QString table = QLatin1String(name);
    QStringList lines;
    for (const QString& l : QString::fromStdString(base.create).split(QStringLiteral("\r\n"))) {
        if (l.startsWith(QLatin1String("CREATE TABLE "))) {
            // The whole line is replaced, so a public prefix in the base text would be lost here.
            // The copy is also returned as not public.
            lines << QStringLiteral("CREATE TABLE ") + table;
        } else if (!keepStamps &&
                   (l.startsWith(QLatin1String("  instime ")) || l.startsWith(QLatin1String("  updtime ")))) {
            // Dropping a line leaves the commas right only because another line follows it: in the
            // tables copied here the constraint comes last. The blanks around the names in the
            // test keep columns such as inspect_time from being taken for a stamp.
            continue;
        } else if (l.startsWith(QLatin1String("  CONSTRAINT "))) {
            const QString key = QStringLiteral("PRIMARY KEY (");
            // Takes everything after the opening bracket of the base key, for example "id,
            // detailno)", and puts client_key in front. The closing bracket comes along with that
            // rest.
            lines << QStringLiteral("  CONSTRAINT %1_pkey %2client_key, %3")
                         .arg(table, key, l.mid(l.indexOf(key) + key.size()));
        } else {
            lines << l;
            // The line holding only the opening bracket marks the start of the columns, so
            // client_key becomes the first one. A base text with the bracket on the CREATE TABLE
            // line would get no client_key column, though its key would name one.
            if (l == QLatin1String("(")) lines << QStringLiteral("  client_key character varying(50) NOT NULL,");
        }
    }
    return {name, false, lines.join(QStringLiteral("\r\n")).toStdString(), {}};
}

// The last columns of the book-list tables: a row is struck out, not deleted, and the
// sync sends it.
const char* const kBookListRowEnd = "  valid_flg smallint NOT NULL DEFAULT 1,\r\n"
                                    "  sync_flg smallint,\r\n"
                                    "  instime timestamp with time zone DEFAULT now(),\r\n"
                                    "  updtime timestamp with time zone DEFAULT now(),\r\n";

// Tables of the upgrade, columns in their order.
const std::vector<TTableDef>& upgradeTables() {
    // Built once, on the first call, and unchanged afterwards, so references handed out by
    // tableDef stay valid. A lambda fills it because the work copies are derived from entries of
    // the same list. An entry here is created only when a step of cpDataBaseVersionUp names it;
    // adding it to the list alone does nothing.
    static const std::vector<TTableDef> defs = [] {
        std::vector<TTableDef> defs = {
            {"ill_lend",
             false,
             "CREATE TABLE ill_lend\r\n"
             "(\r\n"
             "  id integer NOT NULL,\r\n"
             "  ill_code character varying(30),\r\n"
             "  brw_lib_id character varying(15),\r\n"
             "  brw_lib_name character varying(30),\r\n"
             "  ins_date date,\r\n"
             "  rental_date date,\r\n"
             "  term_date date,\r\n"
             "  return_date date,\r\n"
             "  inspect_date date,\r\n"
             "  len_status smallint NOT NULL,\r\n"
             "  valid_flg smallint NOT NULL DEFAULT 1,\r\n"
             "  instime timestamp with time zone DEFAULT now(),\r\n"
             "  updtime timestamp with time zone DEFAULT now(),\r\n"
             "  CONSTRAINT ill_lend_pkey PRIMARY KEY (id)\r\n"
             ")",
             {"CREATE INDEX ill_lend_idx1 ON ill_lend USING btree (ill_code);",
              "CREATE INDEX ill_lend_idx2 ON ill_lend USING btree (brw_lib_id);",
              "CREATE INDEX ill_lend_idx3 ON ill_lend USING btree (ins_date);",
              "CREATE INDEX ill_lend_idx4 ON ill_lend USING btree (rental_date);",
              "CREATE INDEX ill_lend_idx5 ON ill_lend USING btree (return_date);",
              "CREATE INDEX ill_lend_idx6 ON ill_lend USING btree (len_status);",
              "CREATE INDEX ill_lend_idx7 ON ill_lend USING btree (valid_flg);"}},
            {"ill_lend_book",
             false,
             "CREATE TABLE ill_lend_book\r\n"
             "(\r\n"
             "  id integer NOT NULL,\r\n"
             "  detailno smallint NOT NULL,\r\n"
             "  accn character varying(20),\r\n"
             "  barcode character varying(50),\r\n"
             "  book_detail text,\r\n"
             "  ret_read smallint NOT NULL,\r\n"
             "  instime timestamp with time zone DEFAULT now(),\r\n"
             "  updtime timestamp with time zone DEFAULT now(),\r\n"
             "  CONSTRAINT ill_lend_book_pkey PRIMARY KEY (id, detailno)\r\n"
             ")",
             {"CREATE INDEX ill_lend_book_idx1 ON ill_lend_book USING btree (accn);",
              "CREATE INDEX ill_lend_book_idx2 ON ill_lend_book USING btree (barcode);"}},
            {"ill_borrow",
             false,
             "CREATE TABLE ill_borrow\r\n"
             "(\r\n"
             "  id integer NOT NULL,\r\n"
             "  ill_code character varying(30),\r\n"
             "  len_lib_id character varying(15),\r\n"
             "  len_lib_name character varying(30),\r\n"
             "  rental_date date,\r\n"
             "  term_date date,\r\n"
             "  borrow_date date,\r\n"
             "  return_date date,\r\n"
             "  brw_status smallint NOT NULL,\r\n"
             "  valid_flg smallint NOT NULL DEFAULT 1,\r\n"
             "  instime timestamp with time zone DEFAULT now(),\r\n"
             "  updtime timestamp with time zone DEFAULT now(),\r\n"
             "  CONSTRAINT ill_borrow_pkey PRIMARY KEY (id)\r\n"
             ")",
             {"CREATE INDEX ill_borrow_idx1 ON ill_borrow USING btree (ill_code);",
              "CREATE INDEX ill_borrow_idx2 ON ill_borrow USING btree (len_lib_id);",
              "CREATE INDEX ill_borrow_idx3 ON ill_borrow USING btree (rental_date);",
              "CREATE INDEX ill_borrow_idx4 ON ill_borrow USING btree (borrow_date);",
              "CREATE INDEX ill_borrow_idx5 ON ill_borrow USING btree (return_date);",
              "CREATE INDEX ill_borrow_idx6 ON ill_borrow USING btree (brw_status);",
              "CREATE INDEX ill_borrow_idx7 ON ill_borrow USING btree (valid_flg);"}},
            {"ill_borrow_book",
             false,
             "CREATE TABLE ill_borrow_book\r\n"
             "(\r\n"
             "  id integer NOT NULL,\r\n"
             "  detailno smallint NOT NULL,\r\n"
             "  accn character varying(20),\r\n"
             "  barcode character varying(50),\r\n"
             "  title character varying(50),\r\n"
             "  seikyu character varying(8),\r\n"
             "  book_detail text,\r\n"
             "  brw_read smallint NOT NULL,\r\n"
             "  ret_read smallint NOT NULL,\r\n"
             "  instime timestamp with time zone DEFAULT now(),\r\n"
             "  updtime timestamp with time zone DEFAULT now(),\r\n"
             "  CONSTRAINT ill_borrow_book_pkey PRIMARY KEY (id, detailno)\r\n"
             ")",
             {"CREATE INDEX ill_borrow_book_idx1 ON ill_borrow_book USING btree (accn);",
              "CREATE INDEX ill_borrow_book_idx2 ON ill_borrow_book USING btree (barcode);"}},
            {"ill_borrow_book_log",
             false,
             "CREATE TABLE ill_borrow_book_log\r\n"
             "(\r\n"
             "  id integer NOT NULL,\r\n"
             "  ill_code character varying(30) NOT NULL,\r\n"
             "  detailno smallint NOT NULL,\r\n"
             "  book_detail text,\r\n"
             "  inp_kbn smallint,\r\n"
             "  ret_kbn smallint,\r\n"
             "  instime timestamp with time zone DEFAULT now(),\r\n"
             "  updtime timestamp with time zone DEFAULT now(),\r\n"
             "  inspect_time timestamp with time zone,\r\n"
             "  accept_time timestamp with time zone,\r\n"
             "  inspect_ret_time timestamp with time zone,\r\n"
             "  return_time timestamp with time zone,\r\n"
             "  CONSTRAINT ill_borrow_book_log_pkey PRIMARY KEY (id)\r\n"
             ")",
             {"CREATE INDEX ill_borrow_book_log_idx1 ON ill_borrow_book_log USING btree (ill_code, detailno);",
              "CREATE INDEX ill_borrow_book_log_idx2 ON ill_borrow_book_log USING btree (inp_kbn);",
              "CREATE INDEX ill_borrow_book_log_idx3 ON ill_borrow_book_log USING btree (ret_kbn);"}},
            {"tmp_ill_school",
             false,
             "CREATE TABLE tmp_ill_school\r\n"
             "(\r\n"
             "  client_key character varying(50) NOT NULL,\r\n"
             "  id integer NOT NULL,\r\n"
             "  schcode character varying(15) NOT NULL,\r\n"
             "  schname character varying(30),\r\n"
             "  schyomi character varying(30),\r\n"
             "  CONSTRAINT tmp_ill_school_pkey PRIMARY KEY (client_key, id)\r\n"
             ")",
             {}},
            {"readers_inter",
             false,
             "CREATE TABLE readers_inter\r\n"
             "(\r\n"
             "  lib_id character varying(20) NOT NULL,\r\n"
             "  template_name character varying(40) NOT NULL,\r\n"
             "  wakudata character varying(200),\r\n"
             "  title character varying(15),\r\n"
             "  comment_kind smallint NOT NULL DEFAULT 0,\r\n"
             "  comment1 character varying(30),\r\n"
             "  comment2 character varying(30),\r\n"
             "  comment3 character varying(30),\r\n"
             "  class_0 character varying(12),\r\n"
             "  class_1 character varying(12),\r\n"
             "  class_2 character varying(12),\r\n"
             "  class_3 character varying(12),\r\n"
             "  class_4 character varying(12),\r\n"
             "  class_5 character varying(12),\r\n"
             "  class_6 character varying(12),\r\n"
             "  class_7 character varying(12),\r\n"
             "  class_8 character varying(12),\r\n"
             "  class_9 character varying(12),\r\n"
             "  class_e character varying(12),\r\n"
             "  class_etc character varying(12),\r\n"
             "  sync_flg smallint,\r\n"
             "  instime timestamp with time zone DEFAULT now(),\r\n"
             "  updtime timestamp with time zone DEFAULT now(),\r\n"
             "  CONSTRAINT readers_inter_pkey PRIMARY KEY (lib_id, template_name)\r\n"
             ")",
             {}},
            {"book_item1",
             false,
             std::string("CREATE TABLE book_item1\r\n"
                         "(\r\n"
                         "  lib_id character varying(20) NOT NULL,\r\n"
                         "  id integer NOT NULL,\r\n"
                         "  sort_no integer,\r\n"
                         "  kind_name character varying(250),\r\n") +
                 kBookListRowEnd +
                 "  CONSTRAINT book_item1_pkey PRIMARY KEY (lib_id, id)\r\n"
                 ")",
             {}},
            {"book_item2",
             false,
             std::string("CREATE TABLE book_item2\r\n"
                         "(\r\n"
                         "  lib_id character varying(20) NOT NULL,\r\n"
                         "  book_item1_id integer NOT NULL,\r\n"
                         "  id integer NOT NULL,\r\n"
                         "  sort_no integer,\r\n"
                         "  kind_name character varying(250),\r\n") +
                 kBookListRowEnd +
                 "  CONSTRAINT book_item2_pkey PRIMARY KEY (lib_id, book_item1_id, id)\r\n"
                 ")",
             {}},
            {"book_item3",
             false,
             std::string("CREATE TABLE book_item3\r\n"
                         "(\r\n"
                         "  lib_id character varying(20) NOT NULL,\r\n"
                         "  book_item1_id integer NOT NULL,\r\n"
                         "  book_item2_id integer NOT NULL,\r\n"
                         "  id integer NOT NULL,\r\n"
                         "  sort_no integer,\r\n"
                         "  kind_name character varying(250),\r\n"
                         "  show_name character varying(15),\r\n") +
                 kBookListRowEnd +
                 "  CONSTRAINT book_item3_pkey PRIMARY KEY (lib_id, book_item1_id, book_item2_id, id)\r\n"
                 ")",
             {}},
            {"book_list",
             false,
             std::string("CREATE TABLE book_list\r\n"
                         "(\r\n"
                         "  lib_id character varying(20) NOT NULL,\r\n"
                         "  book_item1_id integer NOT NULL,\r\n"
                         "  book_item2_id integer NOT NULL,\r\n"
                         "  book_item3_id integer NOT NULL,\r\n"
                         "  id integer NOT NULL,\r\n"
                         "  sort_no integer,\r\n"
                         "  book_id integer,\r\n"
                         "  accn character varying(20),\r\n") +
                 kBookListRowEnd +
                 "  CONSTRAINT book_list_pkey PRIMARY KEY (lib_id, book_item1_id, book_item2_id, book_item3_id, id)\r\n"
                 ")",
             {"CREATE INDEX book_list_idx1 ON book_list USING btree (sort_no);",
              "CREATE INDEX book_list_idx2 ON book_list USING btree (book_id);",
              "CREATE INDEX book_list_idx3 ON book_list USING btree (accn);"}},
        };
        // The inter-library-loan screens' work copies of their tables.
        const struct {
            // Must name an entry already in defs, otherwise findDef throws.
            const char* base;
            const char* copy;
            // True for the log table alone: its copy keeps instime and updtime, while the other
            // four copies lose them.
            bool keepStamps;
        } copies[] = {{"ill_lend", "tmp_ill_lend", false},
                      {"ill_lend_book", "tmp_ill_lend_book", false},
                      {"ill_borrow", "tmp_ill_borrow", false},
                      {"ill_borrow_book", "tmp_ill_borrow_book", false},
                      {"ill_borrow_book_log", "tmp_ill_borrow_book_log", true}};
        // The copy is complete before push_back may move the vector's contents, so the reference
        // from findDef is no longer in use by then. A column added to a base table reaches the
        // copy's definition by itself, but not a copy that already exists in a database.
        for (const auto& c : copies) defs.push_back(workCopy(findDef(defs, c.base), c.copy, c.keepStamps));
        return defs;
    }();
    return defs;
}

// The first columns of the exchange's tables of a book's numbered items (its writers,
// contents, keywords …): a workstation's rows by book and item number.
const char* const kBookioItemKey = "(\r\n"
                                   "  client_key character varying(50) NOT NULL,\r\n"
                                   "  book_id integer NOT NULL,\r\n"
                                   "  seq smallint NOT NULL,\r\n";

// Work tables of the book-table exchange and of the holdings text import.
const std::vector<TTableDef>& exchangeTables() {
    // Unlike the list above, step 13 walks through this one whole, so a new entry is created
    // without being named anywhere else. The entries name the schema public in their text and set
    // schemaPublic to match. Each key begins with client_key, which keeps the rows of workstations
    // apart, and none of the tables has further indexes.
    static const std::vector<TTableDef> defs = {
        {"tmp_bookio_book",
         true,
         "CREATE TABLE public.tmp_bookio_book\r\n"
         "(\r\n"
         "  client_key character varying(50) NOT NULL,\r\n"
         "  book_id integer NOT NULL,\r\n"
         "  input_date date,\r\n"
         "  title1 text,\r\n"
         "  title1_yomi text,\r\n"
         "  title1_yomi2 text,\r\n"
         "  title2 text,\r\n"
         "  title2_yomi text,\r\n"
         "  title3 text,\r\n"
         "  title3_yomi text,\r\n"
         "  title_kanji text,\r\n"
         "  n_title text,\r\n"
         "  n_title_yomi text,\r\n"
         "  sub_title text,\r\n"
         "  sub_title_yomi text,\r\n"
         "  titledefault text,\r\n"
         "  serise text,\r\n"
         "  serise_yomi text,\r\n"
         "  servol text,\r\n"
         "  servolno double precision,\r\n"
         "  serise2 text,\r\n"
         "  serise2_yomi text,\r\n"
         "  servol2 text,\r\n"
         "  servol2_yomi text,\r\n"
         "  servol2no double precision,\r\n"
         "  serise3 text,\r\n"
         "  serise3_yomi text,\r\n"
         "  serise_tenkyo text,\r\n"
         "  vol_sort character varying(50),\r\n"
         "  writerlist text,\r\n"
         "  writerlist_yomi text,\r\n"
         "  writer_kanji text,\r\n"
         "  vol text,\r\n"
         "  volno double precision,\r\n"
         "  han text,\r\n"
         "  pubfrom text,\r\n"
         "  publica text,\r\n"
         "  publica_yomi text,\r\n"
         "  hanbaisya text,\r\n"
         "  hanbaisya_yomi text,\r\n"
         "  pubyear character varying(50),\r\n"
         "  pubyear_sort character varying(50),\r\n"
         "  page character varying(50),\r\n"
         "  real_page integer,\r\n"
         "  size character varying(50),\r\n"
         "  price character varying(50),\r\n"
         "  betu_mark character varying(20),\r\n"
         "  class_mark character varying(50),\r\n"
         "  auth_mark character varying(50),\r\n"
         "  vol_mark character varying(50),\r\n"
         "  ndc character varying(13),\r\n"
         "  ndl character varying(10),\r\n"
         "  marc_ndc character varying(50),\r\n"
         "  jpno character varying(40),\r\n"
         "  edit_kind smallint,\r\n"
         "  isbn character varying(20),\r\n"
         "  isbn_b character varying(20),\r\n"
         "  isbn13 character varying(20),\r\n"
         "  isbn13_b character varying(20),\r\n"
         "  chuki text,\r\n"
         "  naiyou text,\r\n"
         "  naiyou_yomi text,\r\n"
         "  kenmei text,\r\n"
         "  keyword text,\r\n"
         "  keyword_yomi text,\r\n"
         "  contens text,\r\n"
         "  note text,\r\n"
         "  jpimage bytea,\r\n"
         "  isbn_set character varying(20),\r\n"
         "  isbn_set_b character varying(20),\r\n"
         "  isbn13_set character varying(20),\r\n"
         "  isbn13_set_b character varying(20),\r\n"
         "  country character varying(3),\r\n"
         "  lang character varying(3),\r\n"
         "  introduction text,\r\n"
         "  marc_kind character varying(5),\r\n"
         "  magazin_id integer,\r\n"
         "  kind smallint,\r\n"
         "  magazine_code character varying(30),\r\n"
         "  volid character varying(50),\r\n"
         "  magazine_vol1 character varying(255),\r\n"
         "  magazine_volno1 double precision,\r\n"
         "  magazine_vol2 character varying(255),\r\n"
         "  magazine_volno2 double precision,\r\n"
         "  magazine_featuer text,\r\n"
         "  keywordrealloc smallint,\r\n"
         "  keywordreallocd timestamp with time zone,\r\n"
         "  jw_id character varying(20),\r\n"
         "  kind_book_id character varying(20),\r\n"
         "  sync_year character varying(50),\r\n"
         "  sync_pymd character varying(50),\r\n"
         "  local_betu_mark character varying(20),\r\n"
         "  local_class character varying(50),\r\n"
         "  local_auth_mark character varying(50),\r\n"
         "  local_vol_mark character varying(50),\r\n"
         "  sk_title text,\r\n"
         "  sk_keyword text,\r\n"
         "  sk_auth text,\r\n"
         "  sk_kenmei text,\r\n"
         "  sk_publica text,\r\n"
         "  sk_studylist text,\r\n"
         "  sk_naiyou text,\r\n"
         "  sk_introduction text,\r\n"
         "  sk_aboutwriter text,\r\n"
         "  sk_pubyear text,\r\n"
         "  sk_pubyear_b text,\r\n"
         "  sk_isbn text,\r\n"
         "  sk_class text,\r\n"
         "  sk_class_b text,\r\n"
         "  sk_contens text,\r\n"
         "  sk_magazine_code text,\r\n"
         "  sk_volid text,\r\n"
         "  sk_magazine_vol1 text,\r\n"
         "  sk_magazine_vol2 text,\r\n"
         "  sk_magazine_featuer text,\r\n"
         "  lib_id character varying(20),\r\n"
         "  inauth text,\r\n"
         "  intitle text,\r\n"
         "  CONSTRAINT tmp_bookio_book_pkey PRIMARY KEY (client_key, book_id)\r\n"
         ")",
         {}},
        {"tmp_bookio_book_aboutwriter",
         true,
         std::string("CREATE TABLE public.tmp_bookio_book_aboutwriter\r\n") + kBookioItemKey +
             "  aboutwriter text,\r\n"
             "  CONSTRAINT tmp_bookio_book_aboutwriter_pkey PRIMARY KEY (client_key, book_id, seq)\r\n"
             ")",
         {}},
        {"tmp_bookio_book_contents",
         true,
         std::string("CREATE TABLE public.tmp_bookio_book_contents\r\n") + kBookioItemKey +
             "  contents text,\r\n"
             "  CONSTRAINT tmp_bookio_book_contents_pkey PRIMARY KEY (client_key, book_id, seq)\r\n"
             ")",
         {}},
        {"tmp_bookio_book_item",
         true,
         std::string("CREATE TABLE public.tmp_bookio_book_item\r\n") + kBookioItemKey +
             "  title text,\r\n"
             "  title_yomi text,\r\n"
             "  sub_title text,\r\n"
             "  sub_title_yomi text,\r\n"
             "  writer_name text,\r\n"
             "  writer_namey text,\r\n"
             "  writerdiv_id smallint,\r\n"
             "  writerdiv_name text,\r\n"
             "  page text,\r\n"
             "  CONSTRAINT tmp_bookio_book_item_pkey PRIMARY KEY (client_key, book_id, seq)\r\n"
             ")",
         {}},
        {"tmp_bookio_book_keyword",
         true,
         std::string("CREATE TABLE public.tmp_bookio_book_keyword\r\n") + kBookioItemKey +
             "  keyword text,\r\n"
             "  keyword_yomi text,\r\n"
             "  keyword_key text,\r\n"
             "  keyword_yomi_key text,\r\n"
             "  CONSTRAINT tmp_bookio_book_keyword_pkey PRIMARY KEY (client_key, book_id, seq)\r\n"
             ")",
         {}},
        {"tmp_bookio_book_local",
         true,
         "CREATE TABLE public.tmp_bookio_book_local\r\n"
         "(\r\n"
         "  client_key character varying(50) NOT NULL,\r\n"
         "  accn character varying(20) NOT NULL,\r\n"
         "  sub_accn character varying(20),\r\n"
         "  book_id integer,\r\n"
         "  hon_possess_id character varying(20),\r\n"
         "  hon_possess_name character varying(250),\r\n"
         "  hon_putplace_id character varying(20),\r\n"
         "  now_possess_id character varying(20),\r\n"
         "  now_putplace_id character varying(20),\r\n"
         "  loss_id character varying(20),\r\n"
         "  seihon_id smallint,\r\n"
         "  betu_mark character varying(20),\r\n"
         "  class_mark character varying(50),\r\n"
         "  auth_mark character varying(50),\r\n"
         "  vol_mark character varying(50),\r\n"
         "  rental_cnt integer,\r\n"
         "  loss_cnt integer,\r\n"
         "  touroku_id smallint,\r\n"
         "  kind_book2_id character varying(20),\r\n"
         "  toukei_id character varying(20),\r\n"
         "  kisoku_id character varying(20),\r\n"
         "  estimate_id character varying(20),\r\n"
         "  estimate_name character varying(250),\r\n"
         "  yosan_id character varying(20),\r\n"
         "  recept_id character varying(20),\r\n"
         "  recept_name character varying(250),\r\n"
         "  order_man_id character varying(20),\r\n"
         "  kankuhindo_id character varying(20),\r\n"
         "  order_busyo_id character varying(20),\r\n"
         "  siharai_id character varying(20),\r\n"
         "  order_state_id character varying(20),\r\n"
         "  recept_state_id character varying(20),\r\n"
         "  pubyear character varying(50),\r\n"
         "  hon_possess_upddate date,\r\n"
         "  now_possess_upddate date,\r\n"
         "  rece_date date,\r\n"
         "  loss_upddate date,\r\n"
         "  ren_upddate date,\r\n"
         "  siharai_date date,\r\n"
         "  estimym character varying(10),\r\n"
         "  cond_date date,\r\n"
         "  saveterm date,\r\n"
         "  keep_flg smallint,\r\n"
         "  loss_date date,\r\n"
         "  order_date date,\r\n"
         "  price integer,\r\n"
         "  rece_note character varying(50),\r\n"
         "  old_accn character varying(20),\r\n"
         "  tax_id character varying(20),\r\n"
         "  zeinuki_price integer,\r\n"
         "  tax integer,\r\n"
         "  class_cr character varying(10),\r\n"
         "  ren_id character varying(20),\r\n"
         "  condition_id character varying(20),\r\n"
         "  condition_upddate date,\r\n"
         "  note text,\r\n"
         "  remove_no character varying(20),\r\n"
         "  appendix smallint,\r\n"
         "  open_flg smallint,\r\n"
         "  move_date date,\r\n"
         "  classn character varying(50),\r\n"
         "  classn_cr character varying(10),\r\n"
         "  input_date date,\r\n"
         "  ownflg smallint,\r\n"
         "  present_id character varying(20),\r\n"
         "  present_name character varying(250),\r\n"
         "  unknown_flg smallint,\r\n"
         "  check_flg smallint,\r\n"
         "  lib_mark character varying(20),\r\n"
         "  unknown_date date,\r\n"
         "  lost_id smallint,\r\n"
         "  lost_date date,\r\n"
         "  unknown_user_id character varying(20),\r\n"
         "  label_str character varying(160),\r\n"
         "  askmarc_str character varying(160),\r\n"
         "  CONSTRAINT tmp_bookio_book_local_pkey PRIMARY KEY (client_key, accn)\r\n"
         ")",
         {}},
        {"tmp_bookio_book_studylist",
         true,
         std::string("CREATE TABLE public.tmp_bookio_book_studylist\r\n") + kBookioItemKey +
             "  title text,\r\n"
             "  title_yomi text,\r\n"
             "  page text,\r\n"
             "  CONSTRAINT tmp_bookio_book_studylist_pkey PRIMARY KEY (client_key, book_id, seq)\r\n"
             ")",
         {}},
        {"tmp_bookio_book_writer",
         true,
         std::string("CREATE TABLE public.tmp_bookio_book_writer\r\n") + kBookioItemKey +
             "  writer_name text,\r\n"
             "  writer_namey text,\r\n"
             "  writer_name_key text,\r\n"
             "  writer_namey_key text,\r\n"
             "  writerdiv_id smallint,\r\n"
             "  writerdiv_name text,\r\n"
             "  CONSTRAINT tmp_bookio_book_writer_pkey PRIMARY KEY (client_key, book_id, seq)\r\n"
             ")",
         {}},
        {"tmp_book_tablein",
         true,
         "CREATE TABLE public.tmp_book_tablein\r\n"
         "(\r\n"
         "  client_key character varying(250) NOT NULL,\r\n"
         "  row_no integer NOT NULL,\r\n"
         "  book_kind character varying(4),\r\n"
         "  accn character varying(20),\r\n"
         "  old_accn character varying(20),\r\n"
         "  book_id integer,\r\n"
         "  title text,\r\n"
         "  sub_title text,\r\n"
         "  serise text,\r\n"
         "  naiyou text,\r\n"
         "  rece_date date,\r\n"
         "  recept_name character varying(250),\r\n"
         "  estimate_name character varying(250),\r\n"
         "  present_name character varying(250),\r\n"
         "  hon_possess_name character varying(250),\r\n"
         "  jpno character varying(40),\r\n"
         "  title_yomi text,\r\n"
         "  class_mark character varying(50),\r\n"
         "  auth_mark character varying(50),\r\n"
         "  vol_mark character varying(50),\r\n"
         "  isbn character varying(20),\r\n"
         "  writerlist text,\r\n"
         "  writerlist_yomi text,\r\n"
         "  publica text,\r\n"
         "  publica_yomi text,\r\n"
         "  pubyear character varying(50),\r\n"
         "  price character varying(50),\r\n"
         "  size character varying(50),\r\n"
         "  page character varying(50),\r\n"
         "  sub_title_yomi text,\r\n"
         "  chuki text,\r\n"
         "  serise_yomi text,\r\n"
         "  naiyou_yomi text,\r\n"
         "  keyword text,\r\n"
         "  keyword_yomi text,\r\n"
         "  accn_flg integer,\r\n"
         "  writer_flg integer,\r\n"
         "  possess_flg integer,\r\n"
         "  recept_flg integer,\r\n"
         "  estimate_flg integer,\r\n"
         "  present_flg integer,\r\n"
         "  error_count integer,\r\n"
         "  CONSTRAINT tmp_book_tablein_pkey PRIMARY KEY (client_key, row_no)\r\n"
         ")",
         {}},
    };
    return defs;
}

// Searches both lists, the upgrade tables first, so a name found in both would give the upgrade's
// definition. A name in neither ends in the exception of findDef.
const TTableDef& tableDef(const char* name) {
    for (const TTableDef& d : upgradeTables())
        if (qstrcmp(d.name, name) == 0) return d;
    return findDef(exchangeTables(), name);
}

// Creates the table with its owner and indexes when it is missing; true when created.
bool createTable(db::Query& q, const char* name) {
    const TTableDef& d = tableDef(name);
    // Existence is judged by name alone. A table that is there is left as it is, even if its
    // columns or indexes differ from the definition, so a later change of a definition needs a
    // step of its own for databases that already have the table.
    if (cfCheckTableExists(q, QString::fromLatin1(d.name))) return false;
    // For tmp_bookio_book this gives public.tmp_bookio_book, for ill_lend just ill_lend.
    const QString qualified = (d.schemaPublic ? QStringLiteral("public.") : QString()) + QString::fromLatin1(d.name);
    q.execSql(QString::fromStdString(d.create) + QStringLiteral(";\r\n"));
    // The role boklauser must exist on the server, otherwise the statement fails and takes the
    // step with it. Setting the owner makes the result independent of the role that ran the
    // upgrade.
    q.execSql(QStringLiteral("ALTER TABLE ") + qualified + QStringLiteral(" OWNER TO boklauser;"));
    // Reached only for a table just created; an index removed later from an existing table is not
    // made again here.
    for (const char* index : d.indexes) q.execSql(QString::fromLatin1(index));
    return true;
}

// Drops the answers of createTable, so it suits tables that need no first rows. Tables with seed
// rows call createTable directly.
void createTables(db::Query& q, std::initializer_list<const char*> names) {
    for (const char* name : names) createTable(q, name);
}

// Adds the column when it is missing; true when added.
bool addColumn(db::Query& q, const QString& table, const QString& column, const QString& type) {
    // False stands for a column that was there already. Step 2 relies on this to create an index
    // only together with its column.
    if (cfCheckColumnExists(q, table, column)) return false;
    // Passes on what the guarded ALTER reports, with no follow-up statement.
    return cfAddColumn(q, table, column, type, QString());
}

// Adds the column to a table of another subsystem, once that table is made.
void addColumnIfTable(db::Query& q, const QString& table, const QString& column, const QString& type) {
    // A missing table is no error. Since the check is made again at each run, the column is added
    // by the first run after the table has appeared.
    if (cfCheckTableExists(q, table)) addColumn(q, table, column, type);
}

// Whether the statement set up in q finds a row; q is closed after.
bool findsRow(db::Query& q) {
    // The statement and its parameters must be set beforehand. Closing at the end frees q for the
    // next statement, so the row itself cannot be read by the caller.
    q.open();
    const bool found = !q.eof();
    q.close();
    return found;
}

// Whether the catalogue lacks the object: lookup is to_regclass or to_regprocedure.
bool catalogueLacks(db::Query& q, const char* lookup, const QString& name) {
    // Any result still open in q is given up, so q must not be one the caller is reading from.
    q.close();
    // The function name is put into the text, while the object's name is bound as a value.
    // PostgreSQL's to_regclass answers NULL for an unknown name where a cast to regclass would
    // raise an error, and an error would spoil the step's transaction.
    q.setSql(QStringLiteral("select %1(:name)").arg(QLatin1String(lookup)));
    q.bind(QStringLiteral("name"), name);
    q.open();
    // Such a select gives exactly one row, found or not, so the test is for NULL and not for the
    // end of the result.
    const bool none = q.value(0).isNull();
    q.close();
    return none;
}

// A line of the upgrade's log (verup_log) of this workstation.
void logVersionUp(db::Query& q, const QString& text) {
    // Replaces the statement held by q. A caller that logs while reading rows therefore needs a
    // second query, as oneOpenLoanPerCopy does with q1 and q2. The row belongs to the step's
    // transaction and disappears with it when the step is rolled back.
    q.setSql(QStringLiteral("insert into verup_log (syori_date, ip, kino_id, kino, naiyo) "
                            "values (now(), :ip, '0', :kino, :naiyo)"));
    q.bind(QStringLiteral("ip"), cfGetLocalIP());
    q.bind(QStringLiteral("kino"), kVerUpKino);
    q.bind(QStringLiteral("naiyo"), text);
    q.exec();
}

// A column to be added, its type written as it goes into ALTER TABLE.
struct TColumn {
    const char* name;
    const char* type;
};
// Step 2 adds these to four tables of copies, so a new entry reaches all of them. The name ill_flg
// is also tested there, as it gets an index in book_local.
const TColumn kIllColumns[] = {
    {"ill_flg", "smallint"},   {"ill_lib_id", "character varying(15)"},  {"ill_lib_name", "character varying(30)"},
    {"ill_term_date", "date"}, {"ill_barcode", "character varying(50)"}, {"ill_return_date", "date"},
};

// A seed row; its error is ignored and the next row is tried.
void seed(db::Query& q, const QString& sql, const QVariantList& values) {
    // The guard is per row, so one refused row, such as one whose key exists, does not keep the
    // others out.
    db::runGuarded(q.connection(), [&] {
        q.setSql(sql);
        const QStringList names = q.parameterNames();
        // Values are matched to the parameters by position and not by name, so each value list
        // must follow the order of the placeholders in its statement. If the two differ in length,
        // the loop ends with the shorter.
        for (int i = 0; i < names.size() && i < values.size(); ++i) q.bind(names.at(i), values.at(i));
        q.exec();
    });
}

// Runs only in the run that creates the table, so just the library current at that moment gets
// these rows. The ids 1 and 2 are the parents that the rows of the next two levels refer to.
void seedBookItem1(db::Query& q) {
    const QString sql = QStringLiteral(
        "insert into book_item1 (lib_id, id, sort_no, kind_name) values (:lib_id, :id, :sort_no, :kind_name)");
    seed(q, sql, {pstrLibCode, 1, 1, QStringLiteral("地域のおすすめ")});
    seed(q, sql, {pstrLibCode, 2, 2, QStringLiteral("校内のおすすめ")});
}

// Two rows under each of the two first-level ids. The ids start again at 1 under each parent,
// which the key (lib_id, book_item1_id, id) allows.
void seedBookItem2(db::Query& q) {
    const QString sql = QStringLiteral("insert into book_item2 (lib_id, book_item1_id, id, sort_no, kind_name) "
                                       "values (:lib_id, :book_item1_id, :id, :sort_no, :kind_name)");
    // The numbers are parent, id and sort_no: here the first entry under parent 1.
    seed(q, sql, {pstrLibCode, 1, 1, 1, QStringLiteral("○○市のおすすめ")});
    seed(q, sql, {pstrLibCode, 1, 2, 2, QStringLiteral("司書のおすすめ")});
    seed(q, sql, {pstrLibCode, 2, 1, 1, QStringLiteral("校長先生のおすすめ")});
    seed(q, sql, {pstrLibCode, 2, 2, 2, QStringLiteral("学校司書のおすすめ")});
}

// Six grades under each of the four second-level entries, 24 rows in all.
void seedBookItem3(db::Query& q) {
    const QString sql = QStringLiteral(
        "insert into book_item3 (lib_id, book_item1_id, book_item2_id, id, sort_no, kind_name, show_name) "
        "values (:lib_id, :book_item1_id, :book_item2_id, :id, :sort_no, :kind_name, :show_name)");
    const QString kinds[] = {QStringLiteral("１年"), QStringLiteral("２年"), QStringLiteral("３年"),
                             QStringLiteral("４年"), QStringLiteral("５年"), QStringLiteral("６年")};
    // Runs parallel to kinds: entry i is the short name for grade i + 1, and two neighbouring
    // grades share one.
    const QString shows[] = {QStringLiteral("低学年"), QStringLiteral("低学年"), QStringLiteral("中学年"),
                             QStringLiteral("中学年"), QStringLiteral("高学年"), QStringLiteral("高学年")};
    // Pairs of book_item1_id and book_item2_id. They repeat the ids written by seedBookItem1 and
    // seedBookItem2 and have to change with them.
    const int parents[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    // For the pair (2, 1) and i = 3 the row gets id 4, sort_no 4, the name ４年 and the short name
    // 中学年.
    for (const auto& p : parents)
        for (int i = 0; i < 6; ++i) seed(q, sql, {pstrLibCode, p[0], p[1], i + 1, i + 1, kinds[i], shows[i]});
}

// A menu button: its group, its number within the group and its caption. The pair (menudiv, id)
// identifies it in m_menu and in the operators' rights.
struct TButton {
    int menudiv;
    int id;
    const char* name;
};
// Used both for the buttons and for the rights. Group 3 takes a path of its own in
// addOperatorRights, so a further button of that group would be treated like the MARC import. The
// captions are UTF-8 and are read with fromUtf8.
const TButton kButtons[] = {
    {4, 12, "相互貸借"},
    {4, 13, "相互貸借台帳"},
    {4, 14, "ブックリスト"},
    {3, 11, "TRC MARC取込"},
};

// Step 9; true when the inter-library-loan button (4, 12) was appended.
bool addMenuButtons(db::Query& q2) {
    bool illAdded = false;
    for (const TButton& b : kButtons) {
        q2.setSql(QStringLiteral("SELECT * FROM m_menu WHERE menudiv_id = :menudiv_id AND id = :id"));
        q2.bind(QStringLiteral("menudiv_id"), b.menudiv);
        q2.bind(QStringLiteral("id"), b.id);
        // findsRow has closed q2 in either case, so it can take the insert next.
        if (findsRow(q2)) continue;
        q2.setSql(QStringLiteral("insert into m_menu (menudiv_id, id, btn_name) values (:menudiv_id, :id, :btn_name)"));
        q2.bind(QStringLiteral("menudiv_id"), b.menudiv);
        q2.bind(QStringLiteral("id"), b.id);
        q2.bind(QStringLiteral("btn_name"), QString::fromUtf8(b.name));
        q2.exec();
        if (b.menudiv == 4 && b.id == 12) illAdded = true;
    }
    return illAdded;
}

// Step 10. Operators of the library and those bound to no library (they may use
// every library) get the rights rows of the four buttons they lack.
void addOperatorRights(db::Query& q1, db::Query& q2, db::Query& q3, bool illAdded) {
    // q1 stays open over the operators during the whole loop, which is why the statements inside
    // use q2 and q3. An empty and a NULL lib_id both count as bound to no library.
    q1.setSql(QStringLiteral(
        "SELECT id,auth_name FROM m_authoperate where lib_id = :lib_id or coalesce(lib_id, '') = '' ORDER BY id"));
    q1.bind(QStringLiteral("lib_id"), pstrLibCode);
    q1.open();
    // Empty until the first operator lacking the right (3, 11) is met. When nobody lacks it,
    // m_library is not read.
    std::optional<int> marcRight;  // valid_flg base of (3, 11), read once
    for (; !q1.eof(); q1.next()) {
        const int op = q1.i32(QStringLiteral("id"));
        // The administrator is recognised by this exact name in auth_name, not by a flag or an id.
        const bool admin = q1.str(QStringLiteral("auth_name")) == QStringLiteral("管理者");
        for (const TButton& b : kButtons) {
            // The statements of one operator's button, its three keys bound.
            auto rightSql = [&](const char* sql) {
                // Sets a new statement in q2 and binds the three keys, so each text passed in must
                // contain :op, :menudiv_id and :menu_id. The valid_flg parameter, where a text has
                // one, is bound by the caller afterwards.
                q2.setSql(QString::fromLatin1(sql));
                q2.bind(QStringLiteral("op"), op);
                q2.bind(QStringLiteral("menudiv_id"), b.menudiv);
                q2.bind(QStringLiteral("menu_id"), b.id);
            };
            rightSql(
                "SELECT * FROM m_opemenu WHERE authoperate_id = :op AND menudiv_id = :menudiv_id AND menu_id = :menu_id");
            const bool found = findsRow(q2);
            // The starting value for a new right: allowed for the administrator, a row with 0 for
            // others.
            int valid = admin ? 1 : 0;
            if (b.menudiv == 3) {
                // An existing right in group 3 is left alone, whichever buttons this run has
                // added.
                if (found) continue;
                if (!marcRight) {
                    q3.openSql(QStringLiteral("select marc_select from m_library"));
                    // Only the first row of m_library counts. No row, or marc_select other than 0,
                    // gives 0; a value of 0 or NULL gives 1.
                    marcRight = (q3.eof() || q3.value(QStringLiteral("marc_select")).toInt() != 0) ? 0 : 1;
                    q3.close();
                }
                // The library's setting can only take the right away. With marcRight 1 the
                // administrator keeps 1 and the others keep 0; with marcRight 0 all get 0.
                if (*marcRight == 0) valid = 0;
            } else if (found) {
                // An existing right stays as the operator's settings have it. The exception is (4,
                // 12) in the run that added the button: rows found then are older than the button,
                // so they are set to the starting value. In later runs illAdded is false and
                // changes made since are kept.
                if (!(b.id == 12 && illAdded)) continue;
                rightSql("update m_opemenu set valid_flg = :valid_flg where authoperate_id = :op "
                         "and menudiv_id = :menudiv_id and menu_id = :menu_id");
                q2.bind(QStringLiteral("valid_flg"), valid);
                q2.exec();
                // The row was updated, so the insert below must be skipped.
                continue;
            }
            // Only reached when the operator has no row for this button.
            rightSql("insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) "
                     "values (:op, :menudiv_id, :menu_id, :valid_flg)");
            q2.bind(QStringLiteral("valid_flg"), valid);
            q2.exec();
        }
    }
    q1.close();
}

// Step 12. The file asks for the reset once per database: a verup_log row marks it
// done, so discounts set afterwards are not wiped at every login.
void resetDiscounts(db::Query& q2) {
    // The path is joined without a separator, so GetPath() has to end with one. Without the file
    // neither the table nor the log is touched.
    if (!QFileInfo::exists(GetPath() + QStringLiteral("setup/ver.reg"))) return;
    // The marker row is written last: if the update fails, no marker is left and the next run
    // tries again.
    db::runGuarded(q2.connection(), [&] {
        q2.setSql(QStringLiteral("select 1 from verup_log where kino = :kino and naiyo = :naiyo"));
        q2.bind(QStringLiteral("kino"), kVerUpKino);
        q2.bind(QStringLiteral("naiyo"), QString::fromUtf8(kDiscountResetMarker));
        // Leaves only the lambda; the close at the end of the function still runs.
        if (findsRow(q2)) return;
        // Without a condition, so it resets every row of m_school and not just those of the
        // current library.
        q2.execSql(QStringLiteral("update m_school set nebiki_ritu = 0, hasu = 0"));
        logVersionUp(q2, QString::fromUtf8(kDiscountResetMarker));
    });
    q2.close();
}

// Step 14: layout 19 of the library starts with the margins of its layout 16.
void addMargin19(db::Query& q1, db::Query& q2) {
    q1.clearSql();
    q1.addLine(QStringLiteral("SELECT *"));
    q1.addLine(QStringLiteral("  FROM m_lib_margin"));
    q1.addLine(QStringLiteral(" WHERE lib_id = :lib_id"));
    q1.addLine(QStringLiteral("   AND id     = 19"));
    q1.bind(QStringLiteral("lib_id"), pstrLibCode);
    // Margins that exist for layout 19 are kept, including ones the user has changed.
    if (findsRow(q1)) return;
    // An insert fed by a select: if the library has no layout 16, no row is written and no error
    // arises, and the next run tries again. The sync_flg of layout 16 is taken over as it is.
    q2.setSql(QStringLiteral("insert into m_lib_margin (lib_id, id, leftmargin, topmargin, sync_flg) "
                             "select lib_id, 19, leftmargin, topmargin, sync_flg from m_lib_margin "
                             "where lib_id = :lib_id and id = 16"));
    q2.bind(QStringLiteral("lib_id"), pstrLibCode);
    q2.exec();
}

// Step 16. One open loan per copy: a second one is refused by the database from now on.
// Loans of a copy found open twice are closed but the newest (the copy went out last
// with it), on the date that loan began, each with a log row.
const char* const kOneOpenLoanIndex = "rental_one_open_loan";
// The index serves as the sign that the step is done. The old loans must be closed before it is
// created, because PostgreSQL refuses a unique index over rows that already break it. q1 reads the
// closed loans while q2 writes their log rows.
void oneOpenLoanPerCopy(db::Query& q1, db::Query& q2) {
    q1.setSql(QStringLiteral("select 1 from pg_indexes where schemaname = 'public' and indexname = :name"));
    q1.bind(QStringLiteral("name"), QString::fromLatin1(kOneOpenLoanIndex));
    // With the index in place the loans are not examined again. The order of the tests also spares
    // the table look-up in that case.
    if (findsRow(q1) || !cfCheckTableExists(q1, QStringLiteral("rental"))) return;
    // Loans are numbered within a library and copy by falling id. If loans 5, 8 and 12 of a copy
    // are open, they get n = 3, 2 and 1, and kept is 12 for all three. Loans 5 and 8 are then
    // closed on the rental_date of loan 12, or today if that is NULL. They get sync_flg 1, the
    // value by which the sync passes pick their rows. Rows without accn are left out, as they name
    // no copy.
    q1.setSql(QStringLiteral(
        "with open as (select lib_id, id, accn, rental_date,"
        "                     row_number() over (partition by lib_id, accn order by id desc) as n,"
        "                     first_value(id) over (partition by lib_id, accn order by id desc) as kept,"
        "                     first_value(rental_date) over (partition by lib_id, accn order by id desc) as kept_date"
        "                from rental where return_date is null and valid_flg = 1 and accn is not null)"
        " update rental r set return_date = coalesce(o.kept_date, current_date), edit_date = current_date,"
        "        updtime = current_timestamp, sync_flg = 1"
        "   from open o where o.n > 1 and r.lib_id = o.lib_id and r.id = o.id"
        " returning r.lib_id, r.id, r.accn, o.kept"));
    // Opened and not executed, because the update returns the rows it has changed, and each of
    // them becomes one log line.
    q1.open();
    for (; !q1.eof(); q1.next())
        logVersionUp(q2, QStringLiteral("rental %1/%2 of copy %3 closed: loan %4 of the copy is open too")
                             .arg(q1.str(QStringLiteral("lib_id")), q1.str(QStringLiteral("id")),
                                  q1.str(QStringLiteral("accn")), q1.str(QStringLiteral("kept"))));
    q1.close();
    // The condition has to match the one used to find the open loans above, or rows could remain
    // that break the index. NULL in accn needs no mention here, since a unique index treats NULLs
    // as different from each other.
    q2.execSql(QStringLiteral("create unique index ") + QLatin1String(kOneOpenLoanIndex) +
               QStringLiteral(" on rental (lib_id, accn) where return_date is null and valid_flg = 1"));
}

// Whether the loans table is there without the index of that name.
bool versionUpLoanIndexMissing(db::Query& q, const char* index) {
    // Also false when the table is missing, so callers may create the index on a true answer
    // without a check of their own. Only the name is looked up: giving an index other columns
    // under its old name would not change databases that have it.
    return cfCheckTableExists(q, QStringLiteral("rental")) &&
           catalogueLacks(q, "to_regclass", QStringLiteral("public.") + QLatin1String(index));
}

// A user's open loans by an index of open loans only: the counter reads them at every scan,
// and the user's returned loans of past years would be read with them.
void addOpenLoanUserIndex(db::Query& q) {
    // PostgreSQL uses such a partial index only for queries whose own conditions imply
    // "return_date is null". It does not look at valid_flg, so invalid loans without a return date
    // are in it too.
    if (versionUpLoanIndexMissing(q, "rental_open_user"))
        q.execSql(
            QStringLiteral("create index rental_open_user on rental (lib_id, user_id) where return_date is null"));
}

// The counter counts every loan of a user, the returned ones of past years too: the user
// index carries the columns counted, so the counts read no table rows. It replaces the plain
// user index.
void addCounterCountIndex(db::Query& q) {
    if (!versionUpLoanIndexMissing(q, "rental_user_counted")) return;
    // The included columns are stored in the index but are no part of its order, which is lib_id
    // and user_id. A count that uses a column not listed here would have to read the table rows
    // again, so the list must grow with such a query.
    q.execSql(QStringLiteral("create index rental_user_counted on rental (lib_id, user_id)"
                             " include (id, rental_date, return_date, l_ren_id, rental_flg, valid_flg)"));
    // Dropped after the replacement exists, in the same transaction, so other connections see
    // either the old index or the new one. On a database without the old index the statement does
    // nothing.
    q.execSql(QStringLiteral("drop index if exists rental_user"));
}

// The short-piece indexes of the search keys (shell/ShortPieces.h): one- and two-character
// words and item beginnings of the catalogue searches. Looked up first, so a run that finds
// them takes no lock on book.
void addShortPieceIndexes(db::Query& q) {
    if (!cfCheckTableExists(q, QStringLiteral("book"))) return;
    // Comes before the loop because the index expressions call the function. It runs at each call,
    // even when all the indexes are there.
    cfInstallShortPiecesFunction(q);
    bool made = false;
    // The search-key columns to be indexed. A column missing from an older table is passed over,
    // and its index is made by a later run that finds it.
    for (const char* column : {"sk_title", "sk_auth", "sk_keyword", "sk_publica", "sk_studylist", "sk_naiyou",
                               "sk_kenmei", "sk_introduction", "sk_aboutwriter"}) {
        // For sk_title the index name is book_sk_title_grams. The name is the only thing looked
        // up, so it has to stay the same.
        const QString c = QString::fromLatin1(column), index = QStringLiteral("book_%1_grams").arg(c);
        if (!cfCheckColumnExists(q, QStringLiteral("book"), c) || !catalogueLacks(q, "to_regclass", index)) continue;
        // An index over the result of the function and not over the column, so a search has to use
        // the same function expression to benefit. The text has the form "create index
        // book_sk_title_grams on book using gin (f(sk_title))", where f stands for the function's
        // name.
        q.execSql(QStringLiteral("create index %1 on book using gin (%2(%3))")
                      .arg(index, QLatin1String(kShortPiecesFunction), c));
        // Remembers that at least one index is new, so that the table is analysed once at the end
        // and not at all in an ordinary run.
        made = true;
    }
    // The searches weigh a piece by the index's statistics.
    if (made) q.execSql(QStringLiteral("analyze book"));
}

// The search result table holds only a workstation's latest result, which the next search
// replaces: kept out of the write-ahead log, a search's commit waits for no disk flush (a
// crash of the server empties it, and the next search fills it again).
void unlogSearchResults(db::Query& q) {
    q.close();
    // to_regclass answers NULL when the table is missing. No oid equals NULL, so the result is
    // then empty and the table is skipped without an error.
    q.openSql(
        QStringLiteral("select relpersistence from pg_class where oid = to_regclass('public.tmp_book_find_list')"));
    // In pg_class the letter p marks an ordinary, logged table and u an unlogged one.
    const bool logged = !q.eof() && q.value(0).toString() == QLatin1String("p");
    q.close();
    // The change makes PostgreSQL rewrite the table under an exclusive lock, so it must not be
    // repeated at each run.
    if (logged) q.execSql(QStringLiteral("alter table tmp_book_find_list set unlogged"));
}

// Step 19. A copy that is not withdrawn has no loss_id (NULL): the lists that leave
// withdrawn copies out test "loss_id is null", so an empty text made a copy counted in
// stock but never listed or reminded. Existing empty texts become NULL, and a trigger keeps
// every later writer (screens, imports, restores, sync) to the one form.
const char* const kNotWithdrawnTrigger = "book_local_loss_id_null";
// Works in two parts. The empty texts of both tables are cleared at each run; the trigger is set
// up once and only on book_local. The work table tmp_book_local has no trigger, so this clearing
// is the only correction made to it here.
void notWithdrawnIsNull(db::Query& q1, db::Query& q2) {
    for (const char* t : {"book_local", "tmp_book_local"}) {
        const QString table = QString::fromLatin1(t);
        // Older layouts may lack the table or the column; the update would then fail and break the
        // transaction of the step.
        if (!cfCheckTableExists(q1, table) || !cfCheckColumnExists(q1, table, QStringLiteral("loss_id"))) continue;
        q1.setSql(QStringLiteral("update %1 set loss_id = null where loss_id = ''").arg(table));
        q1.exec();
        // Read before the close, while the count still belongs to the update just run.
        const qint64 changed = q1.rowsAffected();
        q1.close();
        // A run that finds nothing to correct writes no log line.
        if (changed > 0)
            logVersionUp(q2, QStringLiteral("%1: empty loss_id of %2 rows set to null").arg(table).arg(changed));
    }
    // Asked again because the loop merely skips a table that is missing, and the trigger needs
    // both the table and its column.
    if (!cfCheckTableExists(q1, QStringLiteral("book_local")) ||
        !cfCheckColumnExists(q1, QStringLiteral("book_local"), QStringLiteral("loss_id")))
        return;
    // Trigger names are unique only within a table, so the look-up gives the table as well as the
    // name.
    q1.setSql(
        QStringLiteral("select 1 from pg_trigger where tgname = :name and tgrelid = to_regclass('public.book_local')"));
    q1.bind(QStringLiteral("name"), QString::fromLatin1(kNotWithdrawnTrigger));
    if (findsRow(q1)) return;
    const QString function = QLatin1String(kNotWithdrawnFunction);
    // nullif turns an empty text into NULL and leaves other values as they are. The function must
    // exist before the trigger that names it, and "or replace" lets the statement pass when the
    // function is already there without the trigger.
    q1.execSql(QStringLiteral("create or replace function %1() returns trigger language plpgsql as "
                              "$$ begin new.loss_id := nullif(new.loss_id, ''); return new; end $$")
                   .arg(function));
    // Fires before the row is stored, for an insert or for an update that names loss_id in its set
    // list. Thanks to the when condition the function is called only for an empty text; other
    // writes cost just the comparison. The arg() call applies to the last literal alone, which
    // holds the placeholder.
    q1.execSql(QStringLiteral("create trigger ") + QLatin1String(kNotWithdrawnTrigger) +
               QStringLiteral(" before insert or update of loss_id on book_local for each row"
                              " when (new.loss_id = '') execute function %1()")
                   .arg(function));
}

// One step in a transaction of its own (or in the caller's, when one is open); step
// and lastStep name the steps the body runs.
void runStep(int step, const std::function<void()>& body, int lastStep = 0) {
    // pconMain is dereferenced at once, so the connection must be set before the first step.
    db::Connection& conn = *pconMain;
    // Inside a caller's transaction nothing is committed or rolled back here; the steps then stand
    // or fall together with the caller's work.
    const bool own = !conn.inTransaction();
    if (own) conn.beginTransaction();
    try {
        body();
        // With lastStep given, the number of the last step in the body is reported; the body
        // itself has to report the ones before it.
        if (pfVersionUpStepDone) pfVersionUpStepDone(lastStep ? lastStep : step);
        if (own) conn.commit();
    } catch (...) {
        if (own) {
            try {
                // A failing rollback is swallowed so that it cannot take the place of the error
                // that caused it.
                conn.rollback();
            } catch (const std::exception&) {
                // The connection is gone; the original error says so.
            }
        }
        // Passes the error on after the rollback, which ends the run: the steps that follow are
        // not tried.
        throw;
    }
}

}  // namespace

// The look-ups need no savepoint: a failing one leaves a transaction that the
// caller's next statement reports anyway.
namespace {

// Whether the look-up that setUp prepares in query finds a row; a failing one finds none.
bool catalogueFinds(db::Query& query, const std::function<void()>& setUp) {
    // Any earlier result is closed before setUp puts in the new statement.
    query.close();
    bool found = false;
    try {
        setUp();
        // setUp only prepares; the query is opened here, so an error of either falls under the
        // same catch.
        found = findsRow(query);
    } catch (const db::DbError&) {
        // Only database errors count as "not found"; other exceptions go on to the caller.
        found = false;
    }
    // Needed for the failing case, in which findsRow did not get as far as its own close.
    query.close();
    return found;
}

}  // namespace

// Looks in the schema public only. pg_tables lists tables and no views, so a view of that name
// counts as missing. The result held by query is closed, so it must not be a query the caller is
// still reading.
bool cfCheckTableExists(db::Query& query, const QString& table) {
    query.close();
    if (table.isEmpty()) return false;
    return catalogueFinds(query, [&] {
        query.setSql(QStringLiteral("SELECT * FROM pg_tables WHERE schemaname = 'public' AND tablename = :name"));
        // PostgreSQL stores unquoted names in lower case, so the name is folded the same way. A
        // table created with a quoted name in capitals would not be found.
        query.bind(QStringLiteral("name"), table.toLower());
    });
}

// Answers false for a missing table as well as for a missing column, so callers that only need the
// column can do without a table check. An open result of query is closed here too.
bool cfCheckColumnExists(db::Query& query, const QString& table, const QString& column) {
    query.close();
    if (table.isEmpty() || column.isEmpty()) return false;
    return catalogueFinds(query, [&] {
        // The catalogue itself: information_schema.columns costs far more, and this
        // runs some thirty times at every login.
        query.clearSql();
        query.addLine(QStringLiteral("SELECT a.attname AS column_name"));
        query.addLine(QStringLiteral("  FROM pg_attribute a"));
        query.addLine(QStringLiteral("  JOIN pg_class c ON c.oid = a.attrelid"));
        query.addLine(QStringLiteral("  JOIN pg_namespace n ON n.oid = c.relnamespace"));
        // A table of the same name in another schema does not count.
        query.addLine(QStringLiteral(" WHERE n.nspname = 'public'"));
        query.addLine(QStringLiteral("   AND c.relname = :table"));
        query.addLine(QStringLiteral("   AND a.attname = :column"));
        // Positive numbers belong to the user's columns and negative ones to the system's. A
        // dropped column keeps its row in pg_attribute, marked attisdropped, and must not be taken
        // for a present one.
        query.addLine(QStringLiteral("   AND a.attnum > 0 AND NOT a.attisdropped"));
        query.bind(QStringLiteral("table"), table.toLower());
        query.bind(QStringLiteral("column"), column.toLower());
    });
}

// Adds the column without looking whether it exists; that check is left to the caller, as in
// addColumn. An optional second statement can follow, for instance to fill the new column.
bool cfAddColumn(db::Query& query, const QString& table, const QString& column, const QString& type,
                 const QString& followUp) {
    query.close();
    return db::runGuarded(query.connection(), [&] {
        query.clearSql();
        // Table, column and type become part of the statement as they stand, because PostgreSQL
        // takes no bound parameters for them. They have to be valid SQL already.
        query.addLine(QStringLiteral("ALTER TABLE ") + table);
        query.addLine(QStringLiteral("        ADD COLUMN ") + column + QLatin1Char(' ') + type);
        query.exec();
        // Runs inside the same guarded call and only after the ALTER has succeeded, so an error in
        // either is reported through the one result.
        if (!followUp.isEmpty()) query.execSql(followUp);
    });
}

// The steps run in the order written, not by number: 40 and 34 come last. The numbers serve only
// as reports to pfVersionUpStepDone. A new step must be able to run again on a database that
// already has its changes, since this function is called at every login.
void cpDataBaseVersionUp() {
    // Three queries, because some steps read from one while they write through another, and
    // addOperatorRights needs a third look-up in between. They are shared by all the steps, so a
    // step should leave them closed.
    QueryPtr q1 = cfMkQuery();
    QueryPtr q2 = cfMkUpdQuery();
    QueryPtr q3 = cfMkQuery();
    bool illAdded = false;

    runStep(1, [&] {
        createTables(*q1, {"ill_lend", "ill_lend_book", "ill_borrow", "ill_borrow_book", "ill_borrow_book_log"});
    });
    runStep(2, [&] {
        // The copies and their work tables get the same columns, so rows can be carried between
        // them with the loan fields.
        for (const char* t : {"book_local", "tmp_book_local", "tmp_marcbook_local", "tmp_sync_book_local"}) {
            const QString table = QString::fromLatin1(t);
            // A table of another subsystem not made yet gets its columns when it is.
            if (!cfCheckTableExists(*q1, table)) continue;
            for (const TColumn& c : kIllColumns) {
                const bool added = addColumn(*q1, table, QString::fromLatin1(c.name), QString::fromLatin1(c.type));
                // Tied to the moment the column is added: a later run finds ill_flg there and does
                // not try to create the index a second time, which would fail. The three other
                // tables get the column without an index.
                if (added && table == QLatin1String("book_local") && qstrcmp(c.name, "ill_flg") == 0)
                    q1->execSql(QStringLiteral("CREATE INDEX book_local_idx3 ON book_local USING btree (ill_flg);"));
            }
        }
    });
    runStep(3, [&] {
        addColumnIfTable(*q1, QStringLiteral("tmp_reading_user"), QStringLiteral("user_name_yomi"),
                         QStringLiteral("character varying(250)"));
    });
    runStep(4, [&] { createTables(*q1, {"tmp_ill_school", "readers_inter"}); });
    runStep(5, [&] {
        // First rows are written only in the run that creates the table. If the library later
        // deletes or strikes out these entries, they do not come back. The same holds for the next
        // two steps.
        if (createTable(*q1, "book_item1")) seedBookItem1(*q2);
    });
    runStep(6, [&] {
        if (createTable(*q1, "book_item2")) seedBookItem2(*q2);
    });
    runStep(7, [&] {
        if (createTable(*q1, "book_item3")) seedBookItem3(*q2);
    });
    runStep(8, [&] { createTable(*q1, "book_list"); });
    // Buttons and rights commit together: the rewrite of the (4, 12) rights belongs to
    // the run that added the button, and would be lost if only the button stayed.
    runStep(
        9,
        [&] {
            illAdded = addMenuButtons(*q2);
            // Step 9 is reported from inside the body, before the rights are done; runStep reports
            // step 10 afterwards. An exception from either report undoes the buttons and the
            // rights together.
            if (pfVersionUpStepDone) pfVersionUpStepDone(9);
            addOperatorRights(*q1, *q2, *q3, illAdded);
        },
        10);
    runStep(11, [&] {
        // These names exist only as copies derived in upgradeTables, not as written definitions.
        createTables(*q1, {"tmp_ill_lend", "tmp_ill_lend_book", "tmp_ill_borrow", "tmp_ill_borrow_book",
                           "tmp_ill_borrow_book_log"});
    });
    runStep(12, [&] { resetDiscounts(*q2); });
    runStep(13, [&] {
        // Tables already present cost one look-up each.
        for (const TTableDef& d : exchangeTables()) createTable(*q1, d.name);
    });
    runStep(14, [&] { addMargin19(*q1, *q2); });
    runStep(15, [&] {
        addColumnIfTable(*q1, QStringLiteral("m_bk_label"), QStringLiteral("print_ndc"), QStringLiteral("smallint"));
    });
    runStep(16, [&] {
        // The loans are put right and the unique index is made before the user's index is added.
        // Both belong to one transaction, so an error in the second undoes the first as well.
        oneOpenLoanPerCopy(*q1, *q2);
        addOpenLoanUserIndex(*q1);
    });
    runStep(17, [&] {
        // Both are changes for the catalogue search, independent of each other, but they are
        // committed as one step.
        addShortPieceIndexes(*q1);
        unlogSearchResults(*q1);
    });
    runStep(18, [&] { addCounterCountIndex(*q1); });
    runStep(19, [&] { notWithdrawnIsNull(*q1, *q2); });
    // Half of each page of the copies left free: a check mark, a label text or a loan count
    // rewritten, even every copy of a page in one statement, stays on its page and off the
    // six indexes. Rows on pages packed before move to roomier ones as they are next rewritten.
    runStep(40, [&] {
        if (!cfCheckTableExists(*q1, QStringLiteral("book_local"))) return;
        q1->close();
        // PostgreSQL keeps table settings in reloptions as texts of the form name=value. The
        // column is NULL for a table without settings, and coalesce turns that into an empty list.
        // Another value, such as fillfactor=70, does not match and is set to 50.
        q1->setSql(QStringLiteral("select 1 from pg_class where oid = to_regclass('public.book_local')"
                                  " and 'fillfactor=50' = any(COALESCE(reloptions, '{}'))"));
        q1->open();
        const bool set = !q1->eof();
        q1->close();
        // Skipped once the value is set, so an ordinary login does not need the lock that ALTER
        // TABLE takes.
        if (!set) q1->execSql(QStringLiteral("alter table book_local set (fillfactor = 50)"));
    });
    // The sync passes read the flagged rows in key order batch after batch, and each copy's
    // latest return: without these every batch walks the whole table.
    runStep(34, [&] {
        // A database of an older layout gets them once it has the columns.
        const bool books = cfCheckColumnExists(*q1, QStringLiteral("book_local"), QStringLiteral("sync_flg"));
        // Both columns are needed, because the two indexes on rental are made together. The
        // look-ups answer false for a missing table, so no separate check is made.
        const bool loans = cfCheckColumnExists(*q1, QStringLiteral("rental"), QStringLiteral("sync_flg")) &&
                           cfCheckColumnExists(*q1, QStringLiteral("rental"), QStringLiteral("return_date"));
        q1->close();
        // Holds only the flagged copies, so it stays small while few changes wait. The key order
        // lib_id, accn lets a batch go on from the last copy of the one before.
        if (books)
            q1->execSql(QStringLiteral("CREATE INDEX IF NOT EXISTS book_local_sync_pending ON book_local (lib_id, accn)"
                                       " WHERE sync_flg = 1"));
        // Each table is handled by itself; a database that has only one of them ready gets the
        // indexes for that one.
        if (loans) {
            q1->execSql(
                QStringLiteral("CREATE INDEX IF NOT EXISTS rental_sync_pending ON rental (id) WHERE sync_flg = 1"));
            // Within a copy the loans without a return date come first, then the latest return, so
            // the newest return is found at the front without sorting. IF NOT EXISTS compares
            // names only, so a changed definition needs a new name.
            q1->execSql(QStringLiteral("CREATE INDEX IF NOT EXISTS rental_copy_return ON rental"
                                       " (lib_id, accn, return_date DESC NULLS FIRST)"));
        }
    });
}

}  // namespace bokla
