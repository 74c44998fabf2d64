-- MARC database
-- One MARC record per row, one text column per field or subfield ("tg" + tag + subfield
-- letter); tg001 is the record number. The isbn columns are derived from tg010a by the import.
create table marc (
    tg001 text not null primary key,
    tg010a text,
    tg251a text, tg251b text, tg251f text,
    tg270b text, tg270d text,
    tg271b text,
    tg275a text, tg275b text,
    tg281a text, tg281s text, tg281t text,
    tg350a text,
    tg360c text,
    tg377a text, tg377b text,
    tg551a text, tg551b text,
    tg561a text,
    tg581a text, tg581s text, tg581t text,
    tg650a text, tg650b text,
    tg677a text,
    tg751a text, tg751b text,
    tg770a text,
    tg771a text,
    isbnkuni text, isbnseek text, isbncd text
);
create index marc_tg010a on marc (tg010a);

