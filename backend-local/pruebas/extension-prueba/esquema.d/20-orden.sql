-- Runs after 10-notas.sql: it relies on its table.
alter table notas_prueba add column orden int not null default 0;
