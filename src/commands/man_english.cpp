// The English of the help texts, for the English manual pages. Keyed by the Indonesian text, so a
// changed help text shows up as missing (a test walks the tree) instead of going stale.
#include <string>
#include <unordered_map>
#include <utility>

#include "commands/man_pages.hpp"

#include "base/strings.hpp"

namespace tavro {

// Supplies the English wording for manual pages from two fixed tables, each built into its own
// function. Whole help texts go through englishHelpText, which looks up the complete Indonesian
// text and gives back a pointer to its translation, or null when there is none. Usage lines go
// through englishUseLine, which instead replaces a few placeholder words inside the line and
// returns a new string. The two do not call each other and share no state, so they can be called
// in either order. Both tables are constant once built.
const std::string* englishHelpText(const std::string& indonesian) {
  // The key is the whole Indonesian text, compared byte for byte, so a changed comma, line break,
  // arrow or dash in the help needs the same change here. Raw strings make the line breaks and
  // indentation part of the text, which is why continuation lines start at the left margin. The
  // closing mark is a bracket followed by a quote, so in "(apps))" the first bracket still belongs
  // to the text. A text used by several commands needs one entry, because a map holds one value
  // per key; the same Indonesian wording therefore cannot have two translations. The order of
  // entries has no effect on the lookup.
  static const std::unordered_map<std::string, std::string> catalogue{
      {R"(CLI ferrowave: deploy dan kelola aplikasi dari terminal)",
       R"(ferrowave CLI: deploy and manage applications from the terminal)"},
      {R"(tavro adalah CLI ferrowave (command-line client): login, deploy dari folder
(zip) atau GitHub, log, environment variable, rollback, domain, dan database.

Mulai cepat:
  tavro login                  masuk dengan token API (Akun → Token API)
  tavro apps create tokosaya   buat aplikasi
  tavro link tokosaya          hubungkan folder ini ke aplikasi
  tavro deploy                 unggah folder ini lalu deploy
  tavro logs -f                ikuti log aplikasi

Environment: TAVROHUB_TOKEN, TAVROHUB_API_URL, TAVROHUB_ORG, TAVROHUB_LANG, dan TAVROHUB_CONFIG
(lokasi file konfigurasi) menimpa isi file konfigurasi.)",
       R"(tavro is the ferrowave CLI (command-line client): sign in, deploy from a folder
(zip) or GitHub, logs, environment variables, rollback, domains and databases.

Quick start:
  tavro login                  sign in with an API token (Account → API tokens)
  tavro apps create tokosaya   create an application
  tavro link tokosaya          link this folder to the application
  tavro deploy                 upload this folder and deploy it
  tavro logs -f                follow the application's logs

Environment: TAVROHUB_TOKEN, TAVROHUB_API_URL, TAVROHUB_ORG, TAVROHUB_LANG and TAVROHUB_CONFIG
(where the configuration file is) override the configuration file.)"},
      {R"(Tampilkan versi tavro)", R"(Show the version of tavro)"},
      {R"(Keluaran JSON untuk skrip (JSON output))", R"(JSON output for scripts)"},
      {R"(Bahasa pesan: `id` atau en (default id, atau TAVROHUB_LANG))",
       R"(Language of messages: `id` or en (default id, or TAVROHUB_LANG))"},
      {R"(Organisasi (`slug` atau ID); menimpa organisasi default)",
       R"(Organization (`slug` or ID); overrides the default organization)"},
      {R"(Bantuan untuk perintah ini)", R"(Help for this command)"},
      {R"(Daftar dan kelola aplikasi (apps))", R"(List and manage applications)"},
      {R"(Daftar aplikasi di organisasi aktif (atau --org).)",
       R"(List the applications of the active organization (or --org).)"},
      {R"(Buat aplikasi baru (create))", R"(Create an application)"},
      {R"(Buat aplikasi di organisasi aktif. Nama: 2–30 huruf kecil, angka, atau tanda
hubung, diawali huruf.

Sumber kode (pilih salah satu):
  (tanpa flag)          kode diunggah dari folder dengan tavro deploy
  --template <id>       template siap deploy: nextjs, laravel, fastapi, static
  --image <ref>         image kontainer publik, mis. nginx:1.27
  --github owner/repo   repositori dari GitHub App yang terpasang

Untuk template, image, dan GitHub, deploy pertama langsung dimulai.)",
       R"(Create an application in the active organization. Name: 2–30 lowercase letters,
digits or hyphens, starting with a letter.

Source of the code (choose one):
  (no flag)             code uploaded from a folder with tavro deploy
  --template <id>       a ready-to-deploy template: nextjs, laravel, fastapi, static
  --image <ref>         a public container image, e.g. nginx:1.27
  --github owner/repo   a repository from an installed GitHub App

For a template, an image or GitHub, the first deploy starts at once.)"},
      {R"(Template: `id` nextjs, laravel, fastapi, atau static)",
       R"(Template: `id` nextjs, laravel, fastapi or static)"},
      {R"(Image kontainer publik (`ref`), mis. nginx:1.27)",
       R"(Public container image (`ref`), e.g. nginx:1.27)"},
      {R"(Repositori GitHub (`owner/repo`))", R"(GitHub repository (`owner/repo`))"},
      {R"(Branch GitHub (default main))", R"(GitHub branch (default main))"},
      {R"(ID instalasi GitHub App (default: satu-satunya instalasi))",
       R"(GitHub App installation ID (default: the only installation))"},
      {R"(Port yang didengarkan aplikasi (default 8080, env PORT))",
       R"(Port the application listens on (default 8080, env PORT))"},
      {R"(Tunggu deploy pertama selesai dan tampilkan log build)",
       R"(Wait for the first deploy to finish and show the build log)"},
      {R"(Dengan --wait: berhenti memantau setelah durasi ini (mis. 10m))",
       R"(With --wait: stop watching after this duration (e.g. 10m))"},
      {R"(Hubungkan folder ini ke aplikasi baru (.tavro/app.json))",
       R"(Link this folder to the new application (.tavro/app.json))"},
      {R"(Hapus aplikasi beserta deploy dan domainnya (delete))",
       R"(Delete an application with its deploys and domains)"},
      {R"(Hapus aplikasi secara permanen. Ketik nama aplikasi di --confirm; di terminal,
nama itu ditanyakan bila --confirm tidak diisi.)",
       R"(Delete an application for good. Type the application's name in --confirm; in a
terminal, the name is asked for when --confirm is not given.)"},
      {R"(Nama aplikasi, sebagai konfirmasi)", R"(The application's name, as confirmation)"},
      {R"(Detail aplikasi (info))", R"(Details of an application)"},
      {R"(Aplikasi (nama atau ID))", R"(Application (name or ID))"},
      {R"(Database PostgreSQL (databases))", R"(PostgreSQL databases)"},
      {R"(Daftar database PostgreSQL di organisasi aktif (atau --org).)",
       R"(List the PostgreSQL databases of the active organization (or --org).)"},
      {R"(Buka psql ke database (connect))", R"(Open psql on a database)"},
      {R"(Jalankan psql yang terhubung ke database. Info koneksi (termasuk password,
tercatat di audit log) diberikan lewat environment PGHOST, PGPORT, PGUSER,
PGPASSWORD, PGDATABASE dan PGSSLMODE, tidak pernah di baris perintah. Argumen
setelah -- diteruskan ke psql; kode keluar psql menjadi kode keluar tavro.)",
       R"(Run psql connected to a database. The connection details (the password included,
recorded in the audit log) are passed in the environment as PGHOST, PGPORT, PGUSER,
PGPASSWORD, PGDATABASE and PGSSLMODE, never on the command line. Arguments after --
go to psql; psql's exit code becomes tavro's.)"},
      {R"(Buat database PostgreSQL (create))", R"(Create a PostgreSQL database)"},
      {R"(Buat database PostgreSQL. Dengan --attach, aplikasi itu langsung mendapat
DATABASE_URL (boleh diulang untuk beberapa aplikasi).)",
       R"(Create a PostgreSQL database. With --attach, that application gets DATABASE_URL
at once (may be repeated for several applications).)"},
      {R"(Pasang ke `app` ini (nama atau ID); boleh diulang)",
       R"(Attach to this `app` (name or ID); may be repeated)"},
      {R"(Detail database dan info koneksi (info))", R"(Details of a database and how to connect)"},
      {R"(Detail database dan info koneksi. Password disamarkan kecuali dengan --reveal
(butuh izin db:credentials, tercatat di audit log).)",
       R"(Details of a database and how to connect. The password is masked unless --reveal
is given (needs the db:credentials permission, recorded in the audit log).)"},
      {R"(Tampilkan password (tercatat di audit log))", R"(Show the password (recorded in the audit log))"},
      {R"(Deploy kode dari folder ini atau dari GitHub (deploy))",
       R"(Deploy code from this folder or from GitHub)"},
      {R"(Deploy aplikasi lalu tampilkan log build sampai aplikasi live.

Aplikasi upload dan template: folder (--dir, default folder proyek yang
terhubung atau folder saat ini) dikemas menjadi zip, diunggah, diperiksa, lalu
di-build. --dir juga boleh satu file .html (maks. 10 MB): halaman itu diunggah
tanpa zip dan disajikan sebagai situs statis. File berikut tidak ikut: .git, node_modules, .venv, __pycache__,
.DS_Store, .tavro, file .env*, dan vendor milik Composer/Go. Tambahkan pola lain
di .tavroignore (satu pola glob per baris, mis. dist/ atau *.log; awali dengan !
untuk tetap menyertakan). Batas: zip 200 MB dan 50.000 file.

Aplikasi GitHub: deploy ulang head branch aplikasi, atau --ref <sha|branch>.
Aplikasi image: tarik ulang image-nya.

Ctrl-C hanya menghentikan pemantauan; deploy yang sudah dimulai tetap berjalan.)",
       R"(Deploy an application, then show the build log until the application is live.

Upload and template applications: the folder (--dir, default the linked project
folder or the current folder) is packed into a zip, uploaded, checked, then
built. --dir may also be a single .html file (at most 10 MB): that page is uploaded
without a zip and served as a static site. These files are left out: .git, node_modules, .venv, __pycache__,
.DS_Store, .tavro, .env* files, and the vendor folders of Composer/Go. Add other patterns
in .tavroignore (one glob pattern per line, e.g. dist/ or *.log; start with ! to
keep a file in). Limits: a 200 MB zip and 50,000 files.

GitHub applications: deploy the application's branch head again, or --ref <sha|branch>.
Image applications: pull the image again.

Ctrl-C only stops watching; a deploy that has started goes on.)"},
      {R"(Aplikasi (nama atau ID); default dari .tavro/app.json)",
       R"(Application (name or ID); default from .tavro/app.json)"},
      {R"(`folder` yang diunggah, atau satu file .html (default: folder proyek yang terhubung, atau folder saat ini))",
       R"(The `folder` to upload, or a single .html file (default: the linked project folder, or the current folder))"},
      {R"(Commit SHA atau branch untuk aplikasi GitHub)", R"(Commit SHA or branch for a GitHub application)"},
      {R"(Jangan tunggu build dan deploy selesai)", R"(Do not wait for the build and deploy to finish)"},
      {R"(Berhenti memantau setelah durasi ini (mis. 10m); deploy tetap berjalan)",
       R"(Stop watching after this duration (e.g. 10m); the deploy goes on)"},
      {R"(Tampilkan apa yang akan diunggah atau di-deploy, tanpa mengubah apa pun)",
       R"(Show what would be uploaded or deployed, changing nothing)"},
      {R"(Dengan --dry-run: tampilkan juga path yang diabaikan beserta aturannya)",
       R"(With --dry-run: also show the ignored paths and their rules)"},
      {R"(Riwayat deploy (deployments))", R"(Deploy history)"},
      {R"(Riwayat deploy aplikasi, terbaru di atas. Tanda * menandai deploy yang sedang live.)",
       R"(The application's deploy history, newest first. A * marks the deploy that is live.)"},
      {R"(Jumlah deploy yang ditampilkan)", R"(Number of deploys shown)"},
      {R"(Custom domain aplikasi (domains))", R"(Custom domains of an application)"},
      {R"(Daftar custom domain aplikasi beserta status DNS dan sertifikat HTTPS.
Tambah domain dengan tavro domains add <host>; ikuti panduan DNS yang
ditampilkan, lalu periksa dengan tavro domains verify <host>.)",
       R"(List an application's custom domains with their DNS and HTTPS certificate status.
Add a domain with tavro domains add <host>; follow the DNS guide it shows, then
check it with tavro domains verify <host>.)"},
      {R"(Tambah custom domain dan tampilkan panduan DNS)", R"(Add a custom domain and show the DNS guide)"},
      {R"(Tambahkan juga pasangan www/apex yang dialihkan ke domain ini)",
       R"(Also add the www/apex pair, redirected to this domain)"},
      {R"(Hapus custom domain)", R"(Remove a custom domain)"},
      {R"(Periksa DNS domain sekarang)", R"(Check a domain's DNS now)"},
      {R"(Periksa DNS domain sekarang. Keluar dengan kode 1 bila DNS belum terverifikasi.)",
       R"(Check a domain's DNS now. Exits with code 1 while the DNS is not verified yet.)"},
      {R"(Environment variable aplikasi (env))", R"(Environment variables of an application)"},
      {R"(Tampilkan environment variable aplikasi. Nilai secret disamarkan; lihat nilai
aslinya dengan tavro env get KUNCI --reveal (tercatat di audit log).

Perubahan langsung diterapkan dengan deploy ulang konfigurasi, kecuali dengan
--no-apply.)",
       R"(Show an application's environment variables. Secret values are masked; see the
real value with tavro env get KEY --reveal (recorded in the audit log).

Changes take effect at once through a configuration redeploy, unless --no-apply
is given.)"},
      {R"(Tampilkan nilai satu variabel (get))", R"(Show the value of one variable)"},
      {R"(Cetak nilai satu variabel saja (cocok untuk skrip). Nilai secret disamarkan
kecuali dengan --reveal, yang tercatat di audit log.)",
       R"(Print the value of one variable alone (fit for scripts). A secret value is masked
unless --reveal is given, which is recorded in the audit log.)"},
      {R"(Tampilkan nilai asli secret (tercatat di audit log))",
       R"(Show the real value of a secret (recorded in the audit log))"},
      {R"(Impor variabel dari file .env (import))", R"(Import variables from a .env file)"},
      {R"(Impor saja, jangan deploy ulang sekarang)", R"(Only import; do not redeploy now)"},
      {R"(Tulis variabel aplikasi ke file .env lokal (pull))",
       R"(Write the application's variables to a local .env file)"},
      {R"(Ambil semua variabel aplikasi (nilai asli, tercatat di audit log) lalu tulis
sebagai baris KUNCI=NILAI yang bisa dibaca lagi oleh tavro env import. Default
file .env di folder ini; - menulis ke standard output. File ditulis dengan izin
hanya pemilik; file yang sudah ada hanya ditimpa dengan --force.)",
       R"(Fetch all the application's variables (real values, recorded in the audit log) and
write them as KEY=VALUE lines that tavro env import reads back. The default is the
file .env in this folder; - writes to standard output. The file is written readable
by its owner alone; an existing file is replaced only with --force.)"},
      {R"(Timpa file yang sudah ada)", R"(Replace an existing file)"},
      {R"(Jalankan perintah lokal dengan variabel aplikasi (run))",
       R"(Run a local command with the application's variables)"},
      {R"(Jalankan perintah di komputer ini dengan variabel aplikasi (nilai asli, tercatat
di audit log) ditambahkan ke environment. Nilai aplikasi menang atas variabel
lokal yang bernama sama, kecuali dengan --keep-local. Kode keluar perintah itu
menjadi kode keluar tavro; Ctrl-C sampai ke perintah itu.)",
       R"(Run a command on this computer with the application's variables (real values,
recorded in the audit log) added to its environment. The application's value wins
over a local variable of the same name, unless --keep-local is given. The command's
exit code becomes tavro's; Ctrl-C reaches the command.)"},
      {R"(Variabel lokal menang atas variabel aplikasi)", R"(Local variables win over the application's)"},
      {R"(Atur environment variable (set))", R"(Set environment variables)"},
      {R"(Simpan saja, jangan deploy ulang sekarang)", R"(Only save; do not redeploy now)"},
      {R"(Hapus environment variable (unset))", R"(Remove environment variables)"},
      {R"(Hapus saja, jangan deploy ulang sekarang)", R"(Only remove; do not redeploy now)"},
      {R"(Hubungkan folder ini ke aplikasi (link))", R"(Link this folder to an application)"},
      {R"(Simpan aplikasi untuk folder ini di .tavro/app.json (app_id dan org_id), sehingga
tavro deploy, logs, env, dan perintah lain tidak perlu menyebut aplikasinya. File
ini dicari juga dari subfolder.)",
       R"(Save the application for this folder in .tavro/app.json (app_id and org_id), so that
tavro deploy, logs, env and the other commands need not name the application. The file
is found from subfolders too.)"},
      {R"(Masuk dengan token API (login))", R"(Sign in with an API token)"},
      {R"(Masuk ke ferrowave dengan token API pribadi (tavro_pat_…).

Buat token di dashboard: Akun → Token API. Token diperiksa ke API
(GET /v1/me) lalu disimpan di file konfigurasi dengan izin 0600. Tanpa
--token, token ditanyakan tanpa ditampilkan di layar, atau dibaca dari stdin.)",
       R"(Sign in to ferrowave with a personal API token (tavro_pat_…).

Create a token in the dashboard: Account → API tokens. The token is checked with the API
(GET /v1/me), then saved in the configuration file with mode 0600. Without
--token, the token is asked for without showing it on screen, or read from stdin.)"},
      {R"(Token API (`tavro_pat_…`); tanpa flag ini token ditanyakan)",
       R"(API token (`tavro_pat_…`); without this flag the token is asked for)"},
      {R"(Alamat API yang dipakai dan disimpan (default TAVROHUB_API_URL atau https://api.ferrowave.com))",
       R"(The API address to use and save (default TAVROHUB_API_URL or https://api.ferrowave.com))"},
      {R"(Keluar: hapus token dari file konfigurasi (logout))",
       R"(Sign out: remove the token from the configuration file)"},
      {R"(Hapus token API dari file konfigurasi. Token tetap berlaku sampai dicabut
di dashboard (Akun → Token API).)",
       R"(Remove the API token from the configuration file. The token stays valid until it is
revoked in the dashboard (Account → API tokens).)"},
      {R"(Tampilkan atau ikuti log aplikasi (logs))", R"(Show or follow an application's logs)"},
      {R"(Tampilkan log aplikasi, atau ikuti log baru secara real-time dengan -f.

--since menerima durasi (30m, 1h, 2d) atau waktu (2026-12-07 atau
2026-12-07T10:00:00Z). Riwayat log dibatasi retensi paket. Dengan -f dan
--since, riwayat ditampilkan dulu lalu log baru diikuti. Dengan --json, -f
menulis satu objek JSON per baris.)",
       R"(Show an application's logs, or follow new lines as they come with -f.

--since takes a duration (30m, 1h, 2d) or a time (2026-12-07 or
2026-12-07T10:00:00Z). The log history is limited by the plan's retention. With -f and
--since, the history is shown first, then new lines are followed. With --json, -f
writes one JSON object per line.)"},
      {R"(Ikuti log baru secara real-time (follow))", R"(Follow new lines as they come)"},
      {R"(Hanya baris yang memuat `teks` ini)", R"(Only lines that contain this `text`)"},
      {R"(Mulai dari `durasi` lalu (1h) atau waktu tertentu)",
       R"(Start from this `duration` ago (1h) or from a given time)"},
      {R"(Jumlah baris maksimal (default 500))", R"(Maximum number of lines (default 500))"},
      {R"(Buka URL aplikasi di browser (open))", R"(Open the application's URL in the browser)"},
      {R"(Cetak URL aplikasi dan, bila dijalankan di terminal, buka di browser.)",
       R"(Print the application's URL and, when run in a terminal, open it in the browser.)"},
      {R"(Hanya cetak URL, jangan buka browser)", R"(Only print the URL; do not open the browser)"},
      {R"(Daftar organisasi Anda (organizations))", R"(List your organizations)"},
      {R"(Daftar organisasi Anda. Tanda * menandai organisasi aktif; ganti dengan tavro orgs use <slug>.)",
       R"(List your organizations. A * marks the active one; change it with tavro orgs use <slug>.)"},
      {R"(Pilih organisasi default)", R"(Choose the default organization)"},
      {R"(Kembali ke deploy sebelumnya (rollback))", R"(Go back to an earlier deploy)"},
      {R"(Jalankan lagi image dari deploy yang pernah live. Tanpa --to, kembali ke deploy
live sebelum deploy yang sedang berjalan. Environment variable yang dipakai
adalah yang berlaku sekarang.)",
       R"(Run again the image of a deploy that was once live. Without --to, go back to the live
deploy before the current one. The environment variables used are the current ones.)"},
      {R"(ID deploy tujuan (atau awalan uniknya); default deploy live sebelumnya)",
       R"(ID of the deploy to go back to (or a unique prefix of it); default the previous live deploy)"},
      {R"(Jangan tunggu rollback selesai)", R"(Do not wait for the rollback to finish)"},
      {R"(Pantau deploy sampai selesai, atau baca log build-nya (watch))",
       R"(Watch a deploy until it ends, or read its build log)"},
      {R"(Ikuti deploy seperti saat deploy: log build, status, lalu hasilnya. Tanpa -d,
deploy terbaru aplikasi. Deploy yang sudah selesai ditampilkan log build
lengkapnya dan hasilnya. Ctrl-C berhenti memantau; deploy tetap berjalan.)",
       R"(Follow a deploy as deploy does: the build log, the status, then the outcome. Without -d,
the application's newest deploy. For a deploy that has ended, its whole build log and its
outcome are shown. Ctrl-C stops watching; the deploy goes on.)"},
      {R"(ID deploy (atau awalan uniknya); default deploy terbaru)",
       R"(Deploy ID (or a unique prefix of it); default the newest deploy)"},
      {R"(Tampilkan akun dan organisasi aktif (who am I))",
       R"(Show your account and the active organization)"},
  };
  // Looks for the full text, not a prefix or a close match. "Periksa DNS domain sekarang" and the
  // longer text that starts with the same words and goes on about exit code 1 are two separate
  // keys, each with its own translation. A short description with its English word in brackets
  // must be passed with that bracket: "Riwayat deploy (deployments)" is found and gives "Deploy
  // history", while "Riwayat deploy" alone is not. Using find leaves the table as it is on a miss,
  // and the one iterator serves both the test and the result below.
  auto it = catalogue.find(indonesian);
  // Null is the only sign that a translation is lacking, so a caller has to test the pointer
  // before reading through it. Falling back to the Indonesian text here would hide a stale key,
  // since the caller could no longer tell a miss from a hit. On a hit the pointer refers to the
  // string held in the static map, not to a copy: the caller must not free it, and it stays valid
  // after the call because the map is constant and lives until the program shuts down. That would
  // no longer hold if the map became an ordinary local variable.
  return it == catalogue.end() ? nullptr : &it->second;
}

// Turns a usage line into English by replacing known placeholders and leaving the rest, such as
// command names and flags, as it stands. It works on parts of the line, so a new command whose
// usage line has only these placeholders needs no new entry, unlike a new help text, which needs
// its own in the catalogue. For example, "set KUNCI=NILAI" becomes "set KEY=NILAI" after the pass
// for the second pair and "set KEY=VALUE" after the third; the other passes find nothing to
// replace in it.
std::string englishUseLine(const std::string& line) {
  // Pairs of Indonesian placeholder and English replacement, applied from top to bottom. No
  // English word here contains an Indonesian one from the table, and no Indonesian one is part of
  // another, so a later pass does not alter what an earlier one wrote and the order is free. A new
  // pair should keep to that: a placeholder that contains another, say one that begins with KUNCI,
  // would have to come before the shorter one. The help texts in the catalogue use the same words,
  // KEY for KUNCI and VALUE for NILAI, so a change here needs the same change there to keep a page
  // consistent.
  static const std::pair<const char*, const char*> words[]{{"<nama>", "<name>"},
                                                           {"KUNCI", "KEY"},
                                                           {"NILAI", "VALUE"},
                                                           {"PERINTAH", "COMMAND"},
                                                           {"ARG-PSQL", "PSQL-ARG"}};
  // Works on a copy because the parameter is a const reference to the caller's string, and because
  // the replacements add up: each pass has to read the result of the one before it, not the
  // original line.
  std::string out = line;
  // Replaces by cutting the line at the placeholder and joining the pieces with the English word,
  // so a placeholder that occurs twice is replaced in both places. For "<nama> KUNCI", the first
  // pass cuts at "<nama>" into an empty piece and " KUNCI", and joining them gives "<name> KUNCI";
  // the second pass then gives "<name> KEY". The empty piece matters, since without it a
  // placeholder at the start or end of a line would vanish instead of being replaced. The match is
  // on plain text, not on whole words, so a longer word that contains KUNCI would be changed as
  // well.
  for (const auto& [indonesian, english] : words) out = join(split(out, indonesian), english);
  // There is no sign of a miss here as there is in englishHelpText: a placeholder that is not in
  // the table comes back unchanged inside the line. "<host>" is meant to read the same in both
  // languages, but a new Indonesian placeholder would also pass through as it is, so it has to be
  // added to the table along with the command that uses it. The angle brackets count as part of
  // the match: "<nama>" is replaced, while the word nama without them is not.
  return out;
}

}  // namespace tavro
