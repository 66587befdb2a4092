// The React floor with the backend client library in its bundle, parsed and evaluated but no
// client made: what the library adds before any page that talks to the backend draws.
import { createClient } from '@supabase/supabase-js';
import './piso-react.jsx';

window.crearClienteBackend = createClient;
