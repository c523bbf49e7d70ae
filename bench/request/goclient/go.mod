module tavro.bench/goclient

go 1.19
