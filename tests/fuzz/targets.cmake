# The fuzz targets: one per reader of outside bytes. Read by tests/fuzz/CMakeLists.txt and,
# through cmake/FuzzList.cmake, by scripts/fuzz; spread it over lines as you like.
set(BOKLA_FUZZ_TARGETS
    xlsx
    template
    inifile
    dumpfilter
    textconv
    numdate
    barcode
    sorvik_reply
    sorvik_proxylist
    dumpguard
    marc_reply_doc
    reading
    tooli_reply
    tooli_package
    tooli_marc
    tooli_companion
    zip_intake
    roster_text
    roster_xls
    textin_read
    textin_check
    tenken_file
    ill_reply
    ill_client
    marc_text
    loan_file
    svno_reply
    update_cab
    trc_t
    trc_u
    sync_reply
    sync_transport
    v5_dump
    marc_toc
    v5_archive
    archive_names
    sevenzip_listing
)

# Readers whose faults grow with the input take inputs of a few megabytes; the rest 64 KB.
set(BOKLA_FUZZ_MAX_LEN_DEFAULT 65536)
set(BOKLA_FUZZ_MAX_LEN_xlsx 2097152)
set(BOKLA_FUZZ_MAX_LEN_sorvik_reply 4194304)
set(BOKLA_FUZZ_MAX_LEN_marc_reply_doc 4194304)
set(BOKLA_FUZZ_MAX_LEN_tooli_reply 4194304)
set(BOKLA_FUZZ_MAX_LEN_tooli_package 4194304)
set(BOKLA_FUZZ_MAX_LEN_tooli_marc 4194304)
set(BOKLA_FUZZ_MAX_LEN_tooli_companion 2097152)
set(BOKLA_FUZZ_MAX_LEN_zip_intake 2097152)
set(BOKLA_FUZZ_MAX_LEN_v5_archive 2097152)
# as large as a workbook a user may pick (archiveLimits().maxWorkbookBytes)
set(BOKLA_FUZZ_MAX_LEN_roster_xls 16777216)
