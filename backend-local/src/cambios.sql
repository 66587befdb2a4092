-- Every table of the public schema feeds the change log; run after the core schema and
-- every esquema.d file, so the features' tables are included.
do $$
declare t text;
begin
  for t in select tablename from pg_tables where schemaname = 'public' loop
    execute format('create trigger cambios after insert or update or delete on public.%I
                    for each row execute function interno.registrar_cambio()', t);
  end loop;
end $$;
