-- The work database only (the copy never carries these tables into the live one).
-- A second-level class of an old backup may have no code: its row is kept without one.
alter table m_ndc_mid drop constraint m_ndc_mid_pkey;
alter table m_ndc_mid alter column id drop not null;
